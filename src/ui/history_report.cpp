#include "history_report.h"

#include "history/history_sheet.h"
#include "router/router_error_text.h"
#include "text/qt_text.h"
#include "ui/history_chart.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>
#include <vector>

#ifndef TOLVANE_VERSION
#define TOLVANE_VERSION ""
#endif

namespace tolvane {
namespace {

constexpr int kDpi = 300;

int Mm(double mm) {
    return static_cast<int>(mm / 25.4 * kDpi + 0.5);
}

class TPen {
public:
    TPen(QPainter& painter, int width) : Painter(painter), Width(width) {}

    // One line of text in the given size (points), advancing down the page.
    void Line(const QString& text, double points, bool bold = false, int indent = 0) {
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        font.setBold(bold);
        Painter.setFont(font);
        const QFontMetrics metrics(font, Painter.device());
        Painter.drawText(indent, Y + metrics.ascent(),
                         metrics.elidedText(text, Qt::ElideRight, Width - indent));
        Y += metrics.height();
    }
    void Skip(int height) { Y += height; }

    QPainter& Painter;
    int Width;
    int Y = 0;
};

} // namespace

bool WriteMonthReport(QIODevice& device, const THistoryMonthReport& report) {
    QPdfWriter writer(&device);
    writer.setResolution(kDpi);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(18, 16, 18, 16), QPageLayout::Millimeter);
    const QString title = FromUtf8(Utf8With(TText::HistoryReportTitle, MonthText(report.Month)));
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Tolvane " TOLVANE_VERSION));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    const int width = writer.width();
    const int height = writer.height();
    TPen pen(painter, width);

    pen.Line(title, 18, true);
    pen.Skip(Mm(2));
    pen.Line(FromUtf8(Utf8With(TText::HistoryReportRouter, report.RouterAddress.toStdString())), 10);
    const std::string made = LocalStamp(report.MadeMs);
    std::string program = "Tolvane " TOLVANE_VERSION;
    std::string madeLine(Utf8(TText::HistoryReportMade));
    madeLine.replace(madeLine.find("%s"), 2, made);
    madeLine.replace(madeLine.find("%s"), 2, program);
    pen.Line(FromUtf8(madeLine), 10);
    pen.Skip(Mm(4));
    pen.Line(FromUtf8(FigureText(MonthText(report.Month), report.Availability, report.Downtime)), 13, true);
    pen.Line(
        FromUtf8(Utf8With(TText::HistoryReportWatched, LengthText(report.Availability.WatchedMs) + "（" +
                                                           WatchedShareText(report.Availability) + "）")),
        10);
    // Past the line, where probing ran: the internet's figure and what its round trips were.
    if (report.Internet.WatchedMs > 0) {
        int down = 0, degraded = 0;
        for (const TIncident& incident : report.Incidents) {
            down += incident.Kind == TIncidentKind::InternetDown ? incident.Drops : 0;
            degraded += incident.Kind == TIncidentKind::InternetDegraded ? incident.Drops : 0;
        }
        pen.Line(FromUtf8(Utf8With(TText::HistoryInternetFigure,
                                   AvailabilityText(report.Internet) + Utf8With(TText::HistoryInternetCounts,
                                                                                std::to_string(down),
                                                                                std::to_string(degraded)))),
                 10);
    }
    if (!report.Quality.empty()) {
        std::vector<std::int64_t> medians;
        std::int64_t sent = 0, received = 0;
        for (const THistoryQuality& row : report.Quality) {
            sent += row.Sent;
            received += row.Received;
            if (row.Received > 0)
                medians.push_back(row.MedianUs);
        }
        std::sort(medians.begin(), medians.end());
        // The minute in the middle and the minute that 95 % of them stay under.
        const std::string median = medians.empty() ? "—" : MsText(medians[(medians.size() - 1) / 2]);
        const std::string p95 = medians.empty() ? "—" : MsText(medians[(95 * medians.size() + 99) / 100 - 1]);
        char loss[32];
        std::snprintf(loss, sizeof loss, "%.2f%%",
                      sent > 0 ? 100.0 * static_cast<double>(sent - received) / static_cast<double>(sent)
                               : 0.0);
        std::string line(Utf8(TText::HistoryReportQuality));
        for (const std::string& value : {median, p95, std::string(loss)})
            line.replace(line.find("%s"), 2, value);
        pen.Line(FromUtf8(line), 10);
    }

    // The days: one bar each, as the page draws them, the day's number below.
    pen.Skip(Mm(6));
    pen.Line(Text(TText::HistoryReportDays), 12, true);
    pen.Skip(Mm(2));
    const int count = std::max<int>(1, static_cast<int>(report.Days.size()));
    const int barHeight = Mm(22);
    QFont small = QApplication::font();
    small.setPointSizeF(7.5);
    painter.setFont(small);
    const QFontMetrics smallMetrics(small, &writer);
    for (int day = 0; day < static_cast<int>(report.Days.size()); ++day) {
        const TDayFigure& figure = report.Days[static_cast<std::size_t>(day)];
        const int left = day * width / count;
        const int right = (day + 1) * width / count - Mm(0.8);
        const QRect bar(left, pen.Y, right - left, barHeight);
        if (figure.Future) {
            painter.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), Mm(0.2)));
            painter.drawRect(bar);
        } else {
            TChartLook::Paint(painter, bar, TChartLook::Mark(figure.Class));
        }
        painter.setPen(Qt::black);
        const QString number = QString::number(day + 1);
        painter.drawText(QRect(left, pen.Y + barHeight + Mm(1), right - left, smallMetrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, number);
    }
    pen.Skip(barHeight + Mm(1) + smallMetrics.height() + Mm(2));
    // The legend under the bars.
    {
        int x = 0;
        const std::pair<TChartMark, TText> items[] = {{TChartMark::DayFull, TText::HistoryLegendFull},
                                                      {TChartMark::DayMinor, TText::HistoryLegendMinor},
                                                      {TChartMark::DayMajor, TText::HistoryLegendMajor},
                                                      {TChartMark::Unknown, TText::HistoryLegendUnknown},
                                                      {TChartMark::Unwatched, TText::HistoryNoFigure}};
        QFont font = QApplication::font();
        font.setPointSizeF(9);
        painter.setFont(font);
        const QFontMetrics metrics(font, &writer);
        const int box = metrics.ascent();
        for (const auto& [mark, name] : items) {
            const QRect swatch(x, pen.Y, box, box);
            painter.fillRect(swatch, TChartLook::Fill(TChartMark::Unwatched).lighter(110));
            TChartLook::Paint(painter, swatch, mark);
            painter.setPen(Qt::black);
            painter.drawText(x + box + Mm(1.5), pen.Y + metrics.ascent(), Text(name));
            x += box + Mm(1.5) + metrics.horizontalAdvance(Text(name)) + Mm(6);
        }
        pen.Skip(metrics.height());
    }

    // Where probing ran, the month's round trips as the page's chart draws them: drawn at the
    // size of a window and scaled onto the paper, so its texts keep their size beside the lines.
    if (!report.Quality.empty()) {
        pen.Skip(Mm(6));
        pen.Line(Text(TText::HistoryReportLatency), 12, true);
        QString legend = Text(TText::HistoryLatency);
        const QStringList losses = Text(TText::HistoryLossLegend).split(u'|');
        QFont font = QApplication::font();
        font.setPointSizeF(9);
        painter.setFont(font);
        const QFontMetrics metrics(font, &writer);
        painter.setPen(Qt::black);
        painter.drawText(0, pen.Y + metrics.ascent(), legend);
        int x = metrics.horizontalAdvance(legend) + Mm(6);
        painter.drawText(x, pen.Y + metrics.ascent(), losses.value(0));
        x += metrics.horizontalAdvance(losses.value(0)) + Mm(2);
        for (int i = 0; i < TLatencyChart::kLossClasses; ++i) {
            const int box = metrics.ascent();
            painter.fillRect(QRect(x, pen.Y + box / 2 - Mm(0.4), box, Mm(0.8)), TLatencyChart::LossColour(i));
            painter.drawText(x + box + Mm(1), pen.Y + metrics.ascent(), losses.value(i + 1));
            x += box + Mm(1) + metrics.horizontalAdvance(losses.value(i + 1)) + Mm(4);
        }
        pen.Skip(metrics.height() + Mm(1));
        constexpr double kScreenDpi = 96.0;
        constexpr int kSharp = 3; // device pixels a point of the chart
        const int chartHeight = Mm(45);
        const QSize logical(static_cast<int>(width * kScreenDpi / kDpi),
                            static_cast<int>(chartHeight * kScreenDpi / kDpi));
        TLatencyChart chart;
        chart.resize(logical);
        chart.SetRows(report.Quality, report.Watched, MonthStartMs(report.Month), report.UntilMs);
        QImage image(logical * kSharp, QImage::Format_RGB32);
        image.setDevicePixelRatio(kSharp);
        image.fill(Qt::white);
        {
            QPainter onImage(&image);
            chart.render(&onImage, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        painter.drawImage(QRect(0, pen.Y, width, chartHeight), image);
        pen.Skip(chartHeight);
    }

    // The incidents, oldest first, as many pages as they need.
    pen.Skip(Mm(6));
    pen.Line(FromUtf8(Utf8With(TText::HistoryReportList, std::to_string(report.Incidents.size()))), 12, true);
    pen.Skip(Mm(1));
    QFont tableFont = QApplication::font();
    tableFont.setPointSizeF(9);
    const QFontMetrics table(tableFont, &writer);
    const int rowGap = Mm(0.8);
    const QStringList headers = Text(TText::HistoryColumns).split(u'|');
    const int stamp = table.horizontalAdvance(QStringLiteral("0000/00/00 00:00:00")) + Mm(3);
    const int length = table.horizontalAdvance(QStringLiteral("00時間00分00秒")) + Mm(3);
    const int columns[] = {0, stamp, 2 * stamp, 2 * stamp + length,
                           width - table.horizontalAdvance(headers.value(4)) - Mm(1)};
    const auto cellRect = [&](int i, int top, int rowHeight) {
        const int right = i < 4 ? columns[i + 1] - Mm(2) : width;
        return QRect(columns[i], top, right - columns[i], rowHeight);
    };
    // A cell wraps rather than being cut: what the router said is why the line was out, and an
    // end that unwatched time made says so on a line of its own.
    const auto heightOf = [&](const QStringList& cells) {
        int needed = table.height();
        for (int i = 0; i < 5; ++i)
            needed = std::max(
                needed,
                table.boundingRect(cellRect(i, 0, height), Qt::TextWordWrap, cells.value(i)).height());
        return needed + rowGap;
    };
    const auto row = [&](const QStringList& cells, bool bold) {
        QFont font = tableFont;
        font.setBold(bold);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const int rowHeight = heightOf(cells);
        for (int i = 0; i < 5; ++i)
            painter.drawText(cellRect(i, pen.Y, rowHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                             cells.value(i));
        pen.Y += rowHeight;
        if (bold) {
            painter.setPen(QPen(Qt::black, Mm(0.2)));
            painter.drawLine(0, pen.Y - Mm(0.6), width, pen.Y - Mm(0.6));
        }
    };
    std::vector<QStringList> rows;
    std::vector<int> heights;
    for (const TIncident& incident : report.Incidents) {
        rows.push_back({FromUtf8(LocalStamp(incident.Start)), FromUtf8(EndText(incident)),
                        FromUtf8(LengthText(incident.End - incident.Start)),
                        FromUtf8(IncidentText(incident, RouterErrorJapanese)),
                        QString::number(incident.Drops)});
        heights.push_back(heightOf(rows.back()));
    }
    // Each page ends with its number of all, so the rows stop short of the footer; the rows are
    // laid out once beforehand to know how many pages there are.
    QFont footFont = QApplication::font();
    footFont.setPointSizeF(8);
    const QFontMetrics foot(footFont, &writer);
    const int bottom = height - foot.height() - Mm(2);
    const int headerHeight = heightOf(headers);
    int pages = 1;
    for (int y = pen.Y + headerHeight; const int rowHeight : heights) {
        if (y + rowHeight > bottom) {
            ++pages;
            y = headerHeight;
        }
        y += rowHeight;
    }
    int page = 1;
    const auto footer = [&] {
        painter.setFont(footFont);
        painter.setPen(Qt::black);
        std::string text(Utf8(TText::HistoryReportPage));
        text.replace(text.find("%s"), 2, std::to_string(page));
        text.replace(text.find("%s"), 2, std::to_string(pages));
        painter.drawText(QRect(0, height - foot.height(), width, foot.height()),
                         Qt::AlignHCenter | Qt::AlignBottom, FromUtf8(text));
    };
    if (rows.empty()) {
        pen.Line(Text(TText::HistoryReportNone), 10);
    } else {
        row(headers, true);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (pen.Y + heights[i] > bottom) {
                footer();
                if (!writer.newPage())
                    return false;
                ++page;
                pen.Y = 0;
                row(headers, true);
            }
            row(rows[i], false);
        }
    }
    footer();
    return painter.end();
}

} // namespace tolvane
