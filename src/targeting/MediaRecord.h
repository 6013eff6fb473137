// TMediaRecord: one row of a data file. Texts are single-byte (Latin-1); the e-mail address
// is kept scrambled with the container key and unscrambled on demand.
#pragma once

#include <QString>
#include <string>

#include "storage/container/ContainerKey.h"

struct TMediaRecord {
  int recordID = -1;
  QString mediaType, category, mediaName, firstName, lastName, address1, address2, city, state,
      zip, country, phone, fax, webSite;
  std::string email;  // scrambled bytes as stored

  // The address; refuses with the container's error when the bytes do not unscramble.
  QString EmailAddress() const;
};
