// Renders the program's SVG drawings at build time.
//
//   tolvane-icon-render SVG OUTDIR NAME SIZE...
//       the PNG sizes a desktop's icon theme wants: OUTDIR/<size>x<size>/apps/NAME.png
//   tolvane-icon-render --pixels OUT SVGDIR FILE:SIZE:RATIO...
//       a C++ source part with each drawing's pixels (premultiplied ARGB, one 32-bit word a
//       pixel, SIZE*RATIO pixels a side), so that the program needs no SVG code at run time
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cstdio>
#include <optional>

namespace {

std::optional<int> SizeArgument(const QString& text, int largest) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > largest)
        return std::nullopt;
    return value;
}

QImage Render(QSvgRenderer& svg, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    return image;
}

int ThemeSizes(const QStringList& args) {
    QSvgRenderer svg(args[1]);
    if (!svg.isValid()) {
        std::fprintf(stderr, "tolvane-icon-render: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const QString name = args[3];
    for (const QString& sizeText : args.mid(4)) {
        const std::optional<int> size = SizeArgument(sizeText, 1024);
        if (!size) {
            std::fprintf(stderr, "tolvane-icon-render: bad size %s\n", qPrintable(sizeText));
            return 64;
        }
        const QImage image = Render(svg, *size);
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(*size);
        if (!QDir().mkpath(dir) || !image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "tolvane-icon-render: cannot write into %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}

int PixelSource(const QStringList& args) {
    QByteArray arrays;
    QByteArray table = "static const TIconPixels kIconPixels[] = {\n";
    int number = 0;
    for (const QString& spec : args.mid(4)) {
        const QStringList parts = spec.split(QLatin1Char(':'));
        const std::optional<int> size = parts.size() == 3 ? SizeArgument(parts[1], 256) : std::nullopt;
        const std::optional<int> ratio = parts.size() == 3 ? SizeArgument(parts[2], 4) : std::nullopt;
        if (!size || !ratio || parts[0].contains(QLatin1Char('"'))) {
            std::fprintf(stderr, "tolvane-icon-render: bad drawing %s (FILE:SIZE:RATIO)\n", qPrintable(spec));
            return 64;
        }
        QSvgRenderer svg(args[3] + QLatin1Char('/') + parts[0]);
        if (!svg.isValid()) {
            std::fprintf(stderr, "tolvane-icon-render: cannot read %s\n", qPrintable(parts[0]));
            return 1;
        }
        const int side = *size * *ratio;
        const QImage image = Render(svg, side);
        arrays += "static const std::uint32_t kPixels" + QByteArray::number(number) + "[] = {";
        for (int y = 0; y < side; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < side; ++x)
                arrays += ((x + y * side) % 8 == 0 ? "\n    0x" : " 0x") +
                          QByteArray::number(line[x], 16).rightJustified(8, '0') + ',';
        }
        arrays += "\n};\n";
        table += "    {\"" + parts[0].toUtf8() + "\", " + QByteArray::number(*size) + ", " +
                 QByteArray::number(*ratio) + ", kPixels" + QByteArray::number(number) + "},\n";
        ++number;
    }
    table += "};\n";
    QSaveFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write("// Made by tolvane-icon-render from the drawings in src/ui/icons; do not edit.\n") < 0 ||
        out.write(arrays) < 0 || out.write(table) < 0 || !out.commit()) {
        std::fprintf(stderr, "tolvane-icon-render: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 5 && args[1] == QLatin1String("--pixels"))
        return PixelSource(args);
    if (args.size() < 5 || args[1].startsWith(QLatin1String("--"))) {
        std::fprintf(stderr, "usage: tolvane-icon-render SVG OUTDIR NAME SIZE...\n"
                             "       tolvane-icon-render --pixels OUT SVGDIR FILE:SIZE:RATIO...\n");
        return 64;
    }
    return ThemeSizes(args);
}
