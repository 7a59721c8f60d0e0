#include "form/save_as.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <string>

#include "core/seeding/name.h"

namespace greetcard {
namespace {

// Extensions a chosen file may carry for each format, without the dot.
struct Extensions {
  ImageFormat format;
  const char* names[2];
};
constexpr Extensions kExtensions[] = {
    {ImageFormat::Png, {"png", nullptr}},
    {ImageFormat::Bmp, {"bmp", nullptr}},
    {ImageFormat::Jpeg, {"jpg", "jpeg"}},
};

std::optional<ImageFormat> formatOfExtension(const QString& suffix) {
  for (const Extensions& entry : kExtensions) {
    for (const char* name : entry.names) {
      if (name != nullptr && suffix.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return entry.format;
    }
  }
  return std::nullopt;
}

const SaveFormat* formatOfFilter(const QString& filter) {
  for (const SaveFormat& entry : kSaveFormats) {
    if (filter == QLatin1String(entry.filter)) return &entry;
  }
  return nullptr;
}

}  // namespace

QStringList saveFilters() {
  QStringList filters;
  for (const SaveFormat& entry : kSaveFormats) filters << QString::fromLatin1(entry.filter);
  return filters;
}

QString saveFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
  return QDir::homePath();
}

QString suggestedSavePath(const QString& folder, std::string_view acceptedName) {
  const std::string file = fileStemOf(acceptedName) + std::string(extensionOf(ImageFormat::Png));
  return QDir(folder).filePath(QString::fromStdString(file));
}

ImageFormat saveFormatOf(const QString& path, const QString& filter) {
  if (const auto format = formatOfExtension(QFileInfo(path).suffix())) return *format;
  const SaveFormat* chosen = formatOfFilter(filter);
  return chosen != nullptr ? chosen->format : kSaveFormats[0].format;
}

QString extensionOfFilter(const QString& filter) {
  const SaveFormat* chosen = formatOfFilter(filter);
  if (chosen == nullptr) return {};
  const std::string_view extension = extensionOf(chosen->format);
  return QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size()));
}

}  // namespace greetcard
