/*
 * Maps import fields to their drop-down names and media record fields through a table indexed by
 * the enum, and recognises column titles by reducing each one to a lower-case alphanumeric key
 * looked up in a fixed list of known titles with ranks. RecogniseTitleLine runs each field of a
 * first line through FieldOfTitle, lets the lowest rank win when several columns name one field,
 * and decides from the count of recognised titles and the absence of '@' whether the line holds
 * titles.
 */
#include "targeting/ImportFields.h"

#include <array>
#include <cctype>
#include <unordered_map>

namespace {

// One row per import field: its drop-down text and the media record field it fills, nullptr where
// the column is skipped.
struct TFieldInfo {
  const char* name;
  const char* recordField;
};

// Indexed by the numeric value of TImportField, so its rows must stay in the enum's order;
// ImportFieldName and RecordFieldOf read it by that index.
constexpr std::array<TFieldInfo, kImportFieldCount> kFields = {{
    {"<Select Import Field>", nullptr},
    {"<Don't Import>", nullptr},
    {"Media Type", "MediaType"},
    {"Company", "MediaName"},
    {"First Name", "FirstName"},
    {"Last Name", "LastName"},
    {"Address Line 1", "Address1"},
    {"Address Line 2", "Address2"},
    {"City", "City"},
    {"State", "State"},
    {"Zip", "Zip"},
    {"Country", "Country"},
    {"Phone", "Phone"},
    {"Fax", "Fax"},
    {"E-Mail", "Email"},
    {"Web Site", "WebSite"},
}};

// One known column title; several keys may name the same field with different ranks, and
// RecogniseTitleLine lets the lowest rank win.
struct TTitle {
  const char* key;  // the title in lower case, letters and digits only
  TImportField field;
  int rank;         // 0 the plain title; higher ranks give way to lower ones
};

using F = TImportField;

// Column titles of the common address books and spreadsheets: the program's own names and
// exports, Outlook ("E-mail Address", "Business Street", "Business Postal Code",
// "Business Country/Region"), Google Contacts ("E-mail 1 - Value", "Address 1 - Region",
// "Organization Name"), Thunderbird ("Primary Email", "Work ZipCode", "Web Page 1"), Yahoo,
// LinkedIn, Salesforce ("Mailing Street") and plain spreadsheets.
constexpr TTitle kTitles[] = {
    {"mediatype", F::MediaType, 0},

    {"company", F::Company, 0},
    {"companyname", F::Company, 0},
    {"organization", F::Company, 0},
    {"organisation", F::Company, 0},
    {"organizationname", F::Company, 0},
    {"organisationname", F::Company, 0},
    {"organization1name", F::Company, 0},
    {"medianame", F::Company, 0},
    {"outlet", F::Company, 0},
    {"publication", F::Company, 0},
    {"employer", F::Company, 1},
    {"accountname", F::Company, 1},

    {"firstname", F::FirstName, 0},
    {"givenname", F::FirstName, 0},
    {"first", F::FirstName, 0},
    {"forename", F::FirstName, 0},

    {"lastname", F::LastName, 0},
    {"familyname", F::LastName, 0},
    {"surname", F::LastName, 0},
    {"last", F::LastName, 0},

    {"address", F::Address1, 0},
    {"address1", F::Address1, 0},
    {"addressline1", F::Address1, 0},
    {"street", F::Address1, 0},
    {"streetaddress", F::Address1, 0},
    {"businessstreet", F::Address1, 1},
    {"businessaddress", F::Address1, 1},
    {"workaddress", F::Address1, 1},
    {"workstreet", F::Address1, 1},
    {"mailingstreet", F::Address1, 1},
    {"address1street", F::Address1, 1},
    {"homestreet", F::Address1, 2},
    {"homeaddress", F::Address1, 2},
    {"otherstreet", F::Address1, 3},

    {"address2", F::Address2, 0},
    {"addressline2", F::Address2, 0},
    {"street2", F::Address2, 0},
    {"streetaddress2", F::Address2, 0},
    {"businessstreet2", F::Address2, 1},
    {"workaddress2", F::Address2, 1},
    {"address1extendedaddress", F::Address2, 1},
    {"homestreet2", F::Address2, 2},
    {"homeaddress2", F::Address2, 2},
    {"otherstreet2", F::Address2, 3},

    {"city", F::City, 0},
    {"town", F::City, 0},
    {"businesscity", F::City, 1},
    {"workcity", F::City, 1},
    {"mailingcity", F::City, 1},
    {"address1city", F::City, 1},
    {"homecity", F::City, 2},
    {"othercity", F::City, 3},

    {"state", F::State, 0},
    {"province", F::State, 0},
    {"stateprovince", F::State, 0},
    {"stateprov", F::State, 0},
    {"region", F::State, 0},
    {"businessstate", F::State, 1},
    {"workstate", F::State, 1},
    {"mailingstate", F::State, 1},
    {"address1region", F::State, 1},
    {"homestate", F::State, 2},
    {"otherstate", F::State, 3},

    {"zip", F::Zip, 0},
    {"zipcode", F::Zip, 0},
    {"postalcode", F::Zip, 0},
    {"postcode", F::Zip, 0},
    {"zippostalcode", F::Zip, 0},
    {"businesspostalcode", F::Zip, 1},
    {"businesszip", F::Zip, 1},
    {"workzip", F::Zip, 1},
    {"workzipcode", F::Zip, 1},
    {"workpostalcode", F::Zip, 1},
    {"mailingzip", F::Zip, 1},
    {"mailingpostalcode", F::Zip, 1},
    {"address1postalcode", F::Zip, 1},
    {"homepostalcode", F::Zip, 2},
    {"homezip", F::Zip, 2},
    {"homezipcode", F::Zip, 2},
    {"otherpostalcode", F::Zip, 3},

    {"country", F::Country, 0},
    {"countryregion", F::Country, 0},
    {"businesscountryregion", F::Country, 1},
    {"businesscountry", F::Country, 1},
    {"workcountry", F::Country, 1},
    {"mailingcountry", F::Country, 1},
    {"address1country", F::Country, 1},
    {"homecountryregion", F::Country, 2},
    {"homecountry", F::Country, 2},
    {"othercountryregion", F::Country, 3},

    {"phone", F::Phone, 0},
    {"phonenumber", F::Phone, 0},
    {"telephone", F::Phone, 0},
    {"telephonenumber", F::Phone, 0},
    {"tel", F::Phone, 0},
    {"businessphone", F::Phone, 1},
    {"workphone", F::Phone, 1},
    {"officephone", F::Phone, 1},
    {"primaryphone", F::Phone, 1},
    {"phone1value", F::Phone, 1},
    {"companymainphone", F::Phone, 2},
    {"businessphone2", F::Phone, 3},
    {"mobilephone", F::Phone, 3},
    {"mobile", F::Phone, 3},
    {"mobilenumber", F::Phone, 3},
    {"cellphone", F::Phone, 3},
    {"homephone", F::Phone, 4},
    {"phone2value", F::Phone, 4},

    {"fax", F::Fax, 0},
    {"faxnumber", F::Fax, 0},
    {"businessfax", F::Fax, 1},
    {"workfax", F::Fax, 1},
    {"homefax", F::Fax, 2},
    {"otherfax", F::Fax, 3},

    {"email", F::Email, 0},
    {"emailaddress", F::Email, 0},
    {"mail", F::Email, 0},
    {"primaryemail", F::Email, 0},
    {"email1", F::Email, 0},
    {"email1value", F::Email, 0},
    {"email1address", F::Email, 0},
    {"businessemail", F::Email, 1},
    {"workemail", F::Email, 1},
    {"homeemail", F::Email, 2},
    {"personalemail", F::Email, 2},
    {"email2", F::Email, 3},
    {"email2address", F::Email, 3},
    {"email2value", F::Email, 3},
    {"secondaryemail", F::Email, 3},
    {"otheremail", F::Email, 3},

    {"website", F::WebSite, 0},
    {"webpage", F::WebSite, 0},
    {"web", F::WebSite, 0},
    {"url", F::WebSite, 0},
    {"homepage", F::WebSite, 0},
    {"websiteurl", F::WebSite, 0},
    {"webaddress", F::WebSite, 0},
    {"webpage1", F::WebSite, 1},
    {"website1value", F::WebSite, 1},
    {"businesswebsite", F::WebSite, 1},
    {"businesshomepage", F::WebSite, 1},
    {"workwebsite", F::WebSite, 1},
    {"personalwebsite", F::WebSite, 2},
    {"personalwebpage", F::WebSite, 2},
    {"webpage2", F::WebSite, 3},
};

// Keeps only ASCII letters and digits, lower-cased, so spelling variants meet one key: "E-mail 1 -
// Value" becomes "email1value" and "Business Country/Region" becomes "businesscountryregion".
// Bytes of 0x80 and above are dropped rather than classified, and the cast to unsigned char keeps
// isalnum and tolower within their defined input range.
std::string TitleKey(std::string_view title) {
  std::string key;
  for (char c : title) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && std::isalnum(u)) key.push_back(static_cast<char>(std::tolower(u)));
  }
  return key;
}

}  // namespace

// at() throws std::out_of_range for a value outside the table's sixteen rows instead of reading
// past it.
const char* ImportFieldName(TImportField field) { return kFields.at(size_t(field)).name; }

const char* RecordFieldOf(TImportField field) { return kFields.at(size_t(field)).recordField; }

TImportField FieldOfTitle(std::string_view title, int* rank) {
  // Built on the first call from kTitles; its string_view keys point at the literals there, which
  // live for the whole program, and emplace keeps the first entry should a key be listed twice.
  static const std::unordered_map<std::string_view, const TTitle*> byKey = [] {
    std::unordered_map<std::string_view, const TTitle*> map;
    for (const TTitle& t : kTitles) map.emplace(t.key, &t);
    return map;
  }();
  // Titles longer than 64 bytes are never looked up and fall through to Select, even if their key
  // would match.
  if (title.size() <= 64) {
    const auto found = byKey.find(TitleKey(title));
    if (found != byKey.end()) {
      if (rank) *rank = found->second->rank;
      return found->second->field;
    }
  }
  if (rank) *rank = 0;
  return TImportField::Select;
}

// Example: titles "Home Phone", "Phone", "Email" give Phone ranks 4 and 0; the first column takes
// Phone, then the second outranks it, so the mapping ends as Select, Phone, Email with recognised
// 3 and isTitles true.
TTitleLine RecogniseTitleLine(const std::vector<std::string>& fields) {
  TTitleLine line;
  line.mapping.assign(fields.size(), TImportField::Select);
  // The column that holds each import field so far, and its rank.
  std::array<int, kImportFieldCount> column, best;
  // -1 marks an import field no column has taken yet; best is read only once column holds one.
  column.fill(-1);
  best.fill(0);
  bool hasAt = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].find('@') != std::string::npos) hasAt = true;
    int rank = 0;
    const TImportField field = FieldOfTitle(fields[i], &rank);
    if (field == TImportField::Select) continue;
    // Counted for every named title, also one that later loses its field to a better column, so
    // recognised can exceed the number of mapped columns.
    ++line.recognised;
    const size_t f = size_t(field);
    // An earlier column keeps the field when its rank is lower or equal, so among equals the first
    // column wins.
    if (column[f] >= 0 && best[f] <= rank) continue;
    // A strictly better rank moves the field here and returns the earlier column to Select.
    if (column[f] >= 0) line.mapping[size_t(column[f])] = TImportField::Select;
    column[f] = int(i);
    best[f] = rank;
    line.mapping[i] = field;
  }
  // One recognised title is enough only for a one-field line, and an '@' in any field, recognised
  // or not, rules titles out; "Name","Email" has one recognised title in two fields and is not
  // titles.
  line.isTitles = !hasAt && (line.recognised >= 2 || (fields.size() == 1 && line.recognised == 1));
  return line;
}
