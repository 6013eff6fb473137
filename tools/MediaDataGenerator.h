// Synthetic media records for the supplied data files: plausible outlets of many media types,
// contacts, postal addresses, fictional 555-01xx phone numbers, and e-mail addresses and web
// sites at reserved example domains only. The same seed always gives the same records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TMediaRecord {
  std::string mediaType, category, mediaName, firstName, lastName, address1, address2, city,
      state, zip, country, phone, fax, email, webSite;
};

enum class TMediaCountry { USA, Canada };

// Records grouped by media type, and by category within a media type, in that order.
std::vector<TMediaRecord> GenerateMediaRecords(TMediaCountry country, int count, uint32_t seed);
