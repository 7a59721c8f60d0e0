#include "digest.h"

#include <QCryptographicHash>

namespace greetcard::serve {

std::string hexDigest(std::string_view bytes) {
  return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .left(32)
      .toStdString();
}

}  // namespace greetcard::serve
