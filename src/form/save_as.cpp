/*
 * Builds the save dialog's filters, start folder and suggested file from the format table's
 * picture rows, and maps the dialog's answer back to a Format. A filter is recognised by
 * rebuilding each row's text with filterOf and comparing exactly, so shown and recognised strings
 * agree.
 */
#include "form/save_as.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <optional>
#include <string>
#include <vector>

#include "core/seeding/name.h"

namespace greetcard {
namespace {

QString fromView(std::string_view text) {
  // A view need not end in a terminator, so its length is passed explicitly.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The picture formats, in the table's order.
std::vector<const FormatRow*> pictureRows() { return formatRows(FormatKind::Picture, false); }

QString filterOf(const FormatRow& row) {
  QStringList patterns;
  for (const std::string_view extension : row.extensions) {
    if (!extension.empty()) patterns << QStringLiteral("*") + fromView(extension);
  }
  return fromView(row.label) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
}

const FormatRow* rowOfFilter(const QString& filter) {
  for (const FormatRow* row : pictureRows()) {
    if (filter == filterOf(*row)) return row;
  }
  // A filter built from no picture row gives nullptr, and callers fall back.
  return nullptr;
}

}  // namespace

QStringList saveFilters() {
  QStringList filters;
  for (const FormatRow* row : pictureRows()) filters << filterOf(*row);
  return filters;
}

QString saveFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  // The standard pictures path can be empty or not yet exist; either way the home folder is used.
  if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
  return QDir::homePath();
}

QString suggestedSavePath(const QString& folder, std::string_view acceptedName) {
  const std::string file = fileStemOf(acceptedName) + std::string(pictureRows().front()->extensions[0]);
  return QDir(folder).filePath(QString::fromStdString(file));
}

Format saveFormatOf(const QString& path, const QString& filter) {
  // The typed extension wins over the filter: "card.png" chosen under the JPEG filter is written
  // as PNG.
  if (const auto format = formatOfPath(path.toStdString(), FormatKind::Picture)) return *format;
  const FormatRow* chosen = rowOfFilter(filter);
  return (chosen != nullptr ? chosen : pictureRows().front())->format;
}

QString extensionOfFilter(const QString& filter) {
  const FormatRow* chosen = rowOfFilter(filter);
  return chosen != nullptr ? fromView(chosen->extensions[0]) : QString();
}

}  // namespace greetcard
