// Generation of synthetic media records. Names are combined from short word lists; every
// address domain ends in ".example" or is example.com, example.net or example.org.
#include "MediaDataGenerator.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>

namespace {

// A city with the parts of its postal code and phone number that stay fixed for that place; the
// remaining digits are drawn for each record.
struct TPlace {
  const char* city;
  const char* state;
  const char* zip;   // USA: three-digit prefix; Canada: forward sortation area
  const char* area;  // phone area code
};

// Each record picks one entry uniformly at random, so every row here is equally likely.
const TPlace kUsPlaces[] = {
    {"New York", "NY", "100", "212"},     {"Los Angeles", "CA", "900", "213"},
    {"Chicago", "IL", "606", "312"},      {"Houston", "TX", "770", "713"},
    {"Phoenix", "AZ", "850", "602"},      {"Philadelphia", "PA", "191", "215"},
    {"San Antonio", "TX", "782", "210"},  {"San Diego", "CA", "921", "619"},
    {"Dallas", "TX", "752", "214"},       {"Austin", "TX", "787", "512"},
    {"Jacksonville", "FL", "322", "904"}, {"Columbus", "OH", "432", "614"},
    {"Indianapolis", "IN", "462", "317"}, {"Seattle", "WA", "981", "206"},
    {"Denver", "CO", "802", "303"},       {"Boston", "MA", "021", "617"},
    {"Nashville", "TN", "372", "615"},    {"Portland", "OR", "972", "503"},
    {"Atlanta", "GA", "303", "404"},      {"Miami", "FL", "331", "305"},
    {"Minneapolis", "MN", "554", "612"},  {"Kansas City", "MO", "641", "816"},
    {"Omaha", "NE", "681", "402"},        {"Albuquerque", "NM", "871", "505"},
    {"Sacramento", "CA", "958", "916"},   {"Pittsburgh", "PA", "152", "412"},
    {"Cincinnati", "OH", "452", "513"},   {"Milwaukee", "WI", "532", "414"},
    {"Raleigh", "NC", "276", "919"},      {"Richmond", "VA", "232", "804"},
    {"Salt Lake City", "UT", "841", "801"}, {"Boise", "ID", "837", "208"},
    {"Des Moines", "IA", "503", "515"},   {"Little Rock", "AR", "722", "501"},
    {"Hartford", "CT", "061", "860"},     {"Providence", "RI", "029", "401"},
    {"Burlington", "VT", "054", "802"},   {"Portland", "ME", "041", "207"},
    {"Anchorage", "AK", "995", "907"},    {"Honolulu", "HI", "968", "808"},
    {"Billings", "MT", "591", "406"},     {"Fargo", "ND", "581", "701"},
    {"Sioux Falls", "SD", "571", "605"},  {"Wichita", "KS", "672", "316"},
    {"Tulsa", "OK", "741", "918"},        {"New Orleans", "LA", "701", "504"},
    {"Birmingham", "AL", "352", "205"},   {"Jackson", "MS", "392", "601"},
    {"Louisville", "KY", "402", "502"},   {"Charleston", "WV", "253", "304"},
    {"Baltimore", "MD", "212", "410"},    {"Wilmington", "DE", "198", "302"},
    {"Newark", "NJ", "071", "973"},       {"Cheyenne", "WY", "820", "307"},
    {"Reno", "NV", "895", "775"},         {"Madison", "WI", "537", "608"},
    {"Spokane", "WA", "992", "509"},      {"Tampa", "FL", "336", "813"},
    {"Charlotte", "NC", "282", "704"},    {"Detroit", "MI", "482", "313"},
};

// Several cities share an area code, such as Ottawa and Kingston with 613, so the area code alone
// does not identify the city.
const TPlace kCaPlaces[] = {
    {"Toronto", "ON", "M5V", "416"},   {"Ottawa", "ON", "K1P", "613"},
    {"Hamilton", "ON", "L8P", "905"},  {"London", "ON", "N6A", "519"},
    {"Montreal", "QC", "H3B", "514"},  {"Quebec City", "QC", "G1R", "418"},
    {"Vancouver", "BC", "V6B", "604"}, {"Victoria", "BC", "V8W", "250"},
    {"Calgary", "AB", "T2P", "403"},   {"Edmonton", "AB", "T5J", "780"},
    {"Winnipeg", "MB", "R3C", "204"},  {"Regina", "SK", "S4P", "306"},
    {"Saskatoon", "SK", "S7K", "306"}, {"Halifax", "NS", "B3J", "902"},
    {"Fredericton", "NB", "E3B", "506"}, {"Moncton", "NB", "E1C", "506"},
    {"St. John's", "NL", "A1C", "709"}, {"Charlottetown", "PE", "C1A", "902"},
    {"Whitehorse", "YT", "Y1A", "867"}, {"Yellowknife", "NT", "X1A", "867"},
    {"Kingston", "ON", "K7L", "613"},  {"Sudbury", "ON", "P3E", "705"},
    {"Kelowna", "BC", "V1Y", "250"},   {"Sherbrooke", "QC", "J1H", "819"},
};

const char* kFirstNames[] = {"James", "Mary", "Robert", "Patricia", "John", "Jennifer", "Michael",
    "Linda", "David", "Elizabeth", "William", "Barbara", "Richard", "Susan", "Joseph", "Jessica",
    "Thomas", "Sarah", "Charles", "Karen", "Daniel", "Nancy", "Matthew", "Lisa", "Anthony",
    "Margaret", "Mark", "Sandra", "Paul", "Ashley", "Steven", "Emily", "Andrew", "Donna",
    "Kenneth", "Michelle", "Joshua", "Carol", "Kevin", "Amanda", "Brian", "Melissa", "George",
    "Deborah", "Timothy", "Stephanie", "Ronald", "Rebecca", "Jason", "Laura", "Ryan", "Helen",
    "Gary", "Sharon", "Nicholas", "Cynthia", "Eric", "Kathleen", "Jacob", "Amy", "Luis", "Mei",
    "Priya", "Andre", "Sofia", "Marc", "Chantal", "Olivier", "Isabelle", "Raj", "Nadia"};

const char* kLastNames[] = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller",
    "Davis", "Rodriguez", "Martinez", "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson",
    "Thomas", "Taylor", "Moore", "Jackson", "Martin", "Lee", "Perez", "Thompson", "White",
    "Harris", "Sanchez", "Clark", "Ramirez", "Lewis", "Robinson", "Walker", "Young", "Allen",
    "King", "Wright", "Scott", "Torres", "Nguyen", "Hill", "Flores", "Green", "Adams", "Nelson",
    "Baker", "Hall", "Rivera", "Campbell", "Mitchell", "Carter", "Roberts", "Tremblay", "Gagnon",
    "Roy", "Cote", "Bouchard", "Gauthier", "Morin", "Lavoie", "Fortin", "Chen", "Patel", "Singh",
    "MacDonald", "Campbell", "Stewart", "Fraser", "O'Brien", "Murphy", "Kowalski", "Novak"};

// Street numbers, names and kinds are drawn independently of each other and of the city.
const char* kStreets[] = {"Main", "Oak", "Maple", "Cedar", "Elm", "Washington", "Lake", "Hill",
    "Park", "Pine", "Market", "Broad", "Church", "Front", "River", "Spring", "Union", "Water",
    "High", "Center", "Franklin", "Jefferson", "King", "Queen", "Bay", "College", "Wellington"};
const char* kStreetKinds[] = {"Street", "Avenue", "Boulevard", "Road", "Drive", "Lane", "Way", "Plaza"};

// share is per thousand, and the nine shares in MediaTypes sum to 1000; categories, when present,
// divide that type's records evenly among themselves.
struct TMediaType {
  const char* name;
  int share;  // per thousand records
  std::vector<const char*> categories;
};

// A function-local static builds the table once, on first call; its order fixes the order in which
// records are generated and returned.
const std::vector<TMediaType>& MediaTypes() {
  static const std::vector<TMediaType> types = {
      {"Daily Newspapers", 90, {}},
      {"Weekly Newspapers", 200, {}},
      {"Magazines", 250, {"Automotive", "Business & Finance", "Computers & Technology",
                          "Entertainment", "Fashion & Beauty", "Food & Wine", "Health & Fitness",
                          "Home & Garden", "Outdoors", "Parenting", "Science", "Sports", "Travel"}},
      {"Trade Publications", 150, {"Agriculture", "Construction", "Energy", "Healthcare",
                                   "Manufacturing", "Retail", "Transportation"}},
      {"Radio Stations", 130, {}},
      {"Television Stations", 60, {}},
      {"News Services", 20, {}},
      {"Online Media", 70, {}},
      {"Newsletters", 30, {}},
  };
  return types;
}

// Every value comes from one Mersenne Twister seeded at construction, so a given country and seed
// always yield the same records; changing the order or the number of draws in any method shifts
// every later record.
class TGenerator {
public:
  TGenerator(TMediaCountry country, uint32_t seed) : m_country(country), m_random(seed) {}

  // The place is drawn first and shared by city, postal code, phone, fax and outlet name, so these
  // agree with one another. About 85 per cent of records get a contact name; the rest leave both
  // first and last name empty, which Email relies on.
  TMediaRecord Make(const TMediaType& type, const char* category) {
    TMediaRecord r;
    const TPlace& place = Place();
    r.mediaType = type.name;
    r.category = category ? category : "";
    r.mediaName = Outlet(type, category, place);
    if (Chance(85)) {
      r.firstName = Pick(kFirstNames);
      r.lastName = Pick(kLastNames);
    }
    // Street numbers run from 1 to 9899.
    r.address1 = std::to_string(1 + Below(9899)) + " " + Pick(kStreets) + " " + Pick(kStreetKinds);
    // The P.O. Box draw happens only when the suite draw fails, so about 20 per cent of records
    // get a suite (100 to 1899) and 0.8 × 8 = 6.4 per cent a box (1 to 9999).
    if (Chance(20)) r.address2 = "Suite " + std::to_string(100 + Below(1800));
    else if (Chance(8)) r.address2 = "P.O. Box " + std::to_string(1 + Below(9999));
    r.city = place.city;
    r.state = place.state;
    r.country = m_country == TMediaCountry::USA ? "USA" : "Canada";
    r.zip = PostalCode(place);
    r.phone = Phone(place);
    if (Chance(70)) r.fax = Phone(place);
    // The slug of the outlet name is used by both the e-mail address and the web site, so both
    // name the same outlet.
    std::string slug = Slug(r.mediaName);
    r.email = Email(r, slug);
    if (Chance(80)) r.webSite = "www." + slug + ".example";
    return r;
  }

  // Reduces one 32-bit draw modulo n to the range 0 to n-1; n must be positive.
  int Below(int n) { return int(m_random() % uint32_t(n)); }

private:
  // True with the given percentage: Chance(85) holds for draws 0 to 84.
  bool Chance(int percent) { return Below(100) < percent; }
  // The array size is a template parameter, so the bound always matches the list and stays right
  // when words are added or removed.
  template <size_t N> const char* Pick(const char* const (&list)[N]) { return list[Below(int(N))]; }

  const TPlace& Place() {
    if (m_country == TMediaCountry::USA) return kUsPlaces[Below(int(std::size(kUsPlaces)))];
    return kCaPlaces[Below(int(std::size(kCaPlaces)))];
  }

  // USA codes append two digits to the three-digit prefix, e.g. "021" and 7 give "02107"; Canadian
  // codes append a space and digit-letter-digit to the forward sortation area, e.g. "M5V 3K7".
  std::string PostalCode(const TPlace& place) {
    if (m_country == TMediaCountry::USA) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%s%02d", place.zip, Below(100));
      return buffer;
    }
    std::string code = std::string(place.zip) + " ";
    code += char('0' + Below(10));
    code += char('A' + Below(26));
    code += char('0' + Below(10));
    return code;
  }

  std::string Phone(const TPlace& place) {
    char buffer[32];
    // The local part always falls between 555-0100 and 555-0199 after the place's area code, e.g.
    // "(212) 555-0142".
    std::snprintf(buffer, sizeof buffer, "(%s) 555-01%02d", place.area, Below(100));
    return buffer;
  }

  // US call signs are K or W followed by three letters; Canadian ones are one of five two-letter
  // prefixes followed by two letters. TV signs end in -TV, radio ones in -FM about 60 per cent of
  // the time and otherwise -AM.
  std::string CallSign(bool tv) {
    std::string s;
    if (m_country == TMediaCountry::USA) {
      s = Chance(50) ? "K" : "W";
      for (int i = 0; i < 3; ++i) s += char('A' + Below(26));
    } else {
      const char* prefixes[] = {"CF", "CH", "CI", "CJ", "CK"};
      s = Pick(prefixes);
      for (int i = 0; i < 2; ++i) s += char('A' + Below(26));
    }
    if (tv) return s + "-TV";
    return s + (Chance(60) ? "-FM" : "-AM");
  }

  // Chooses the name pattern by the media type's name; any type not matched below, Newsletters
  // among them, gets the newsletter form at the end.
  std::string Outlet(const TMediaType& type, const char* category, const TPlace& place) {
    std::string city = place.city;
    std::string t = type.name;
    if (t == "Daily Newspapers") {
      const char* titles[] = {"Herald", "Times", "Gazette", "Tribune", "Courier", "Journal", "Post",
                              "Sentinel", "Observer", "Daily News", "Chronicle", "Star"};
      return "The " + city + " " + Pick(titles);
    }
    if (t == "Weekly Newspapers") {
      const char* titles[] = {"Weekly", "Community News", "Ledger", "Advocate", "Shopper",
                              "Neighborhood Voice", "Reporter", "Record", "Examiner"};
      const char* areas[] = {"North", "South", "East", "West", "Lakeside", "Riverside", "Valley",
                             "Uptown", "Harbor", "County"};
      return std::string(Pick(areas)) + " " + city + " " + Pick(titles);
    }
    if (t == "Magazines") {
      const char* words[] = {"Modern", "Smart", "Total", "Inside", "Pure", "Active", "Urban",
                             "Northern", "Classic", "Better"};
      const char* ends[] = {"Monthly", "Review", "Today", "Quarterly", "Magazine", "Living", "World"};
      // Only the category's first word is kept: "Business & Finance" gives "Business", and with no
      // space find returns npos and the whole word stays, as with "Outdoors". The category must be
      // non-null, which GenerateMediaRecords provides for every type that has categories.
      std::string topic = category;
      topic = topic.substr(0, topic.find(' '));
      return std::string(Pick(words)) + " " + topic + " " + Pick(ends);
    }
    if (t == "Trade Publications") {
      const char* ends[] = {"Business", "Digest", "Report", "Week", "Journal", "Insider", "Today",
                            "Executive", "Buyer"};
      // Uses the full category, e.g. "Construction Digest"; as with Magazines, category is
      // non-null here.
      return std::string(category) + " " + Pick(ends);
    }
    if (t == "Radio Stations") return CallSign(false) + " " + city;
    // Channel numbers run from 2 to 61.
    if (t == "Television Stations") return CallSign(true) + " Channel " + std::to_string(2 + Below(60));
    if (t == "News Services") {
      const char* ends[] = {"News Service", "Wire", "Press Bureau", "Newswire", "Media Syndicate"};
      return city + " " + Pick(ends);
    }
    if (t == "Online Media") {
      const char* words[] = {"Daily", "Beat", "Pulse", "Insider", "Now", "Buzz", "Wire", "Report"};
      return city + " " + Pick(words) + " Online";
    }
    const char* topics[] = {"Investor", "Gardener", "Tech", "Policy", "Health", "Marketing",
                            "Real Estate", "Education"};
    return std::string("The ") + Pick(topics) + " Letter";
  }

  // Lowercases A to Z, keeps lowercase letters and digits, drops every other character and cuts
  // the result to 40 characters: "The Boston Herald" gives "thebostonherald".
  static std::string Slug(const std::string& name) {
    std::string s;
    for (char c : name) {
      if (c >= 'A' && c <= 'Z') s += char(c - 'A' + 'a');
      else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) s += c;
    }
    return s.substr(0, 40);
  }

  std::string Email(const TMediaRecord& r, const std::string& slug) {
    std::string local;
    // firstName[0] is read only when a last name exists, and Make sets both names together, so the
    // first name is never empty here; "Mary" with "O'Brien" gives "mobrien". Otherwise a generic
    // desk name is used.
    if (!r.lastName.empty() && Chance(70)) {
      local = Slug(std::string(1, r.firstName[0]) + r.lastName);
    } else {
      const char* desks[] = {"news", "newsdesk", "editor", "tips", "press", "info", "letters"};
      local = Pick(desks);
    }
    // One draw picks among four equally likely forms: three put the slug in the local part at
    // example.com, example.net or example.org, the fourth uses the slug as a host under .example.
    switch (Below(4)) {
      case 0: return local + "." + slug + "@example.com";
      case 1: return local + "." + slug + "@example.net";
      case 2: return local + "." + slug + "@example.org";
      default: return local + "@" + slug + ".example";
    }
  }

  TMediaCountry m_country;
  std::mt19937 m_random;
};

}  // namespace

// Each media type gets count * share / total records by integer division, and the last type takes
// whatever remains, so the sizes add up to count exactly. For 20400 records: daily 1836, weekly
// 4080, magazines 5100, trade 3060, radio 2652, TV 1224, news services 408, online 1428, and
// newsletters 20400 - 19788 = 612.
std::vector<TMediaRecord> GenerateMediaRecords(TMediaCountry country, int count, uint32_t seed) {
  TGenerator generator(country, seed);
  std::vector<TMediaRecord> out;
  const auto& types = MediaTypes();
  int total = 0;
  for (const auto& type : types) total += type.share;
  int made = 0;
  for (size_t t = 0; t < types.size(); ++t) {
    const TMediaType& type = types[t];
    int n = t + 1 == types.size() ? count - made : count * type.share / total;
    made += n;
    if (type.categories.empty()) {
      // Types without categories pass nullptr, which Make stores as an empty category string.
      for (int i = 0; i < n; ++i) out.push_back(generator.Make(type, nullptr));
      continue;
    }
    // Categories adjacent within the media type.
    size_t k = type.categories.size();
    // The remainder of n divided by k goes one each to the first categories: 5100 magazine records
    // over 13 categories give 392 each, plus one more for the first four (4 × 393 + 9 × 392 =
    // 5100).
    for (size_t c = 0; c < k; ++c) {
      int share = n / int(k) + (int(c) < n % int(k) ? 1 : 0);
      for (int i = 0; i < share; ++i) out.push_back(generator.Make(type, type.categories[c]));
    }
  }
  return out;
}
