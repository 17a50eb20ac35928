#pragma once
// What a grid shows, written to a file: as tab-separated text (a header row of captions, then
// one line per row) or as a spreadsheet in the XML spreadsheet form that spreadsheet programs
// open as an ".xls" file. Cells are the texts the grid shows.
#include <QString>

class QAbstractItemModel;

namespace annotationwindows {

// False (and the reason in `error`) when the file cannot be written.
bool WriteGridText(const QAbstractItemModel& model, const QString& path, QString* error = nullptr);
bool WriteGridSpreadsheet(const QAbstractItemModel& model, const QString& path, QString* error = nullptr);

} // namespace annotationwindows
