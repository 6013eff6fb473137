// The text of one relay message taken from a message source (MessageSource.h), the seam through
// which direct delivery gets its messages: the source is given the header block the SMTP
// client would write (From, To, Subject, Mime-Version, Content-Type, Date) to edit or replace,
// and its body lines follow the empty line. The relay client takes the whole text.
#pragma once

#include <string>

#include "delivery/MessageSource.h"

// Throws EQuillcastError "<header> contains a line break" when the sender, recipient, subject
// or charset of `input` holds CR or LF (nothing is built), and what the source throws.
// Attachments are not supported: a source that leaves them to the client gets none.
std::string RelayMessageText(TMessageSource& source, TMessageInput input);
