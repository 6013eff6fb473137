/*
 * Reads a record's stored, scrambled e-mail bytes back as Latin-1 text by unscrambling them with
 * the container key.
 */
#include "targeting/MediaRecord.h"

#include "storage/container/StreamContainer.h"

namespace {
QString Latin1(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
}  // namespace

QString TMediaRecord::EmailAddress() const {
  return Latin1(UnscrambleText(kContainerKey, email));
}
