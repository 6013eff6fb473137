// The status texts of delivery results, as the progress windows list them and the report's
// "Status" column shows them. Standard C++.
#pragma once

#include <string>

// Direct delivery, by the worker's result code: 0 "Successfully Sent!", -1 to -9 the worker's
// own failures, 550 to 554 their named refusals, any other code "Failed: Recipient's  SMTP
// server returned error <code>".
std::string DeliveryStatusText(int code);

// The text of the named result codes (0, -1 to -9, 550 to 554); empty for any other code.
std::string NamedDeliveryStatusText(int code);
