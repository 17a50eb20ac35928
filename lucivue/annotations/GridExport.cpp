#include "annotations/GridExport.h"

#include <QAbstractItemModel>
#include <QSaveFile>

namespace annotationwindows {

namespace {

QString cell(const QAbstractItemModel& model, int row, int column)
{
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

QString caption(const QAbstractItemModel& model, int column)
{
    return model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().trimmed();
}

// Tabs and line breaks inside a cell would shift the columns of a text export.
QString flat(QString text)
{
    text.replace(u'\t', u' ');
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

bool writeAll(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool WriteGridText(const QAbstractItemModel& model, const QString& path, QString* error)
{
    QString out;
    const int columns = model.columnCount();
    for (int c = 0; c < columns; ++c)
        out += (c ? QStringLiteral("\t") : QString()) + flat(caption(model, c));
    out += QStringLiteral("\r\n");
    for (int r = 0; r < model.rowCount(); ++r) {
        for (int c = 0; c < columns; ++c)
            out += (c ? QStringLiteral("\t") : QString()) + flat(cell(model, r, c));
        out += QStringLiteral("\r\n");
    }
    return writeAll(path, out.toUtf8(), error);
}

bool WriteGridSpreadsheet(const QAbstractItemModel& model, const QString& path, QString* error)
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                 "<?mso-application progid=\"Excel.Sheet\"?>\r\n"
                                 "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                                 "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\r\n"
                                 "<Worksheet ss:Name=\"Sheet1\"><Table>\r\n");
    auto row = [&](const QStringList& cells) {
        out += QStringLiteral("<Row>");
        for (const QString& text : cells)
            out += QStringLiteral("<Cell><Data ss:Type=\"String\">") + escaped(text) + QStringLiteral("</Data></Cell>");
        out += QStringLiteral("</Row>\r\n");
    };
    const int columns = model.columnCount();
    QStringList header;
    for (int c = 0; c < columns; ++c)
        header << caption(model, c);
    row(header);
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells << cell(model, r, c);
        row(cells);
    }
    out += QStringLiteral("</Table></Worksheet>\r\n</Workbook>\r\n");
    return writeAll(path, out.toUtf8(), error);
}

} // namespace annotationwindows
