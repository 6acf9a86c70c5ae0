// Renders the program's SVG icon into the PNG sizes a desktop's icon theme wants.
// Usage: tolvane-icon-render SVG OUTDIR NAME SIZE...   (writes OUTDIR/<size>x<size>/apps/NAME.png)
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: tolvane-icon-render SVG OUTDIR NAME SIZE...\n");
        return 64;
    }
    QSvgRenderer svg(args[1]);
    if (!svg.isValid()) {
        std::fprintf(stderr, "tolvane-icon-render: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const QString name = args[3];
    for (const QString& sizeText : args.mid(4)) {
        bool ok = false;
        const int size = sizeText.toInt(&ok);
        if (!ok || size < 1 || size > 1024) {
            std::fprintf(stderr, "tolvane-icon-render: bad size %s\n", qPrintable(sizeText));
            return 64;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        if (!QDir().mkpath(dir) || !image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "tolvane-icon-render: cannot write into %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
