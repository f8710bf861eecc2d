// The check program's answer as it is gathered, in the form of the stream it is for.
#include "answer_text.h"

#include <cstring>

#include "console.h"

namespace {

// Room for count more units; where there is none, the answer is marked as overflowed.
bool Reserve(const Text& text, std::size_t count) {
  if (count > text.Capacity - *text.Length) {
    *text.Overflowed = true;
    return false;
  }
  return true;
}

void AppendUnits(const Text& text, std::u16string_view units) {
  if (units.empty() || !Reserve(text, units.size())) return;
  std::memcpy(text.Units + *text.Length, units.data(), units.size() * sizeof(char16_t));
  *text.Length += static_cast<std::uint32_t>(units.size());
}

void AppendBytes(const Text& text, std::string_view bytes) {
  if (bytes.empty() || !Reserve(text, bytes.size())) return;
  std::memcpy(text.Bytes + *text.Length, bytes.data(), bytes.size());
  *text.Length += static_cast<std::uint32_t>(bytes.size());
}

// A run of a table's text: the form's own units.
void AppendRun(const Text& text, std::u16string_view run) {
  AppendUnits(text, run);
}
void AppendRun(const Text& text, std::string_view run) {
  AppendBytes(text, run);
}

void AppendInsert(const Text& text, const Insert& insert) {
  switch (insert.What) {
    case Insert::Kind::Number:
      AppendNumber(text, insert.Number);
      return;
    case Insert::Kind::Quoted:
      AppendQuoted(text, insert.Bytes);
      return;
    case Insert::Kind::Ascii:
      AppendAscii(text, insert.Bytes);
      return;
  }
}

// A table's text with its slots filled: "%" and a digit, n, is the nth insert.
template <typename Char>
void AppendTemplate(const Text& text, std::basic_string_view<Char> said,
                    std::initializer_list<Insert> inserts) {
  while (!said.empty()) {
    const std::size_t slot = said.find(Char{'%'});
    // Views made by hand: substr could throw, which would link the exception machinery in.
    AppendRun(text,
              std::basic_string_view<Char>(said.data(), slot == said.npos ? said.size() : slot));
    if (slot == said.npos || slot + 1 == said.size()) return;
    const std::size_t index = static_cast<std::size_t>(said[slot + 1] - Char{'1'});
    if (index < inserts.size()) AppendInsert(text, inserts.begin()[index]);
    said.remove_prefix(slot + 2);
  }
}

// Each line of units up to end, with its line end: "\r\n".
template <typename Char>
bool HoldsLine(const Char* units, std::uint32_t end, std::basic_string_view<Char> line) {
  std::basic_string_view<Char> held(units, end);
  while (held.size() >= line.size()) {
    if (std::basic_string_view<Char>(held.data(), line.size()) == line) return true;
    const std::size_t next = held.find(Char{'\n'});
    if (next == held.npos) return false;
    held.remove_prefix(next + 1);
  }
  return false;
}

// The ANSI form of one text, where it comes back unchanged; empty where it does not.
std::string_view ToAnsi(std::u16string_view wide, AnsiTexts* ansi, std::uint32_t* used) {
  const std::int32_t room = static_cast<std::int32_t>(sizeof ansi->Bytes - *used);
  char* bytes = ansi->Bytes + *used;
  const std::int32_t count = platform::WideCharToMultiByte(platform::kCodePageAnsi, 0, wide.data(),
                                                           static_cast<std::int32_t>(wide.size()),
                                                           bytes, room, nullptr, nullptr);
  if (count <= 0 || count > room) return {};
  const std::int32_t back = platform::MultiByteToWideChar(platform::kCodePageAnsi, 0, bytes, count,
                                                          ansi->RoundTrip, LongestTextUnits);
  if (back != static_cast<std::int32_t>(wide.size()) ||
      std::u16string_view(ansi->RoundTrip, wide.size()) != wide) {
    return {};
  }
  *used += static_cast<std::uint32_t>(count);
  return {bytes, static_cast<std::size_t>(count)};
}

}  // namespace

const CheckTexts& PrepareAnsiTexts(const CheckTexts& language, AnsiTexts* ansi) {
  if (&language != &EnglishTexts) {
    std::uint32_t used = 0;
    std::size_t converted = 0;
    for (; converted < TextFieldCount; ++converted) {
      ansi->Text[converted] = ToAnsi(language.*TextFields[converted], ansi, &used);
      if (ansi->Text[converted].empty()) break;
    }
    if (converted == TextFieldCount) return language;
  }
  // English: each UTF-16 unit is an ASCII byte (texts.cpp holds it to that).
  std::uint32_t used = 0;
  for (std::size_t i = 0; i < TextFieldCount; ++i) {
    const std::u16string_view wide = EnglishTexts.*TextFields[i];
    for (std::size_t unit = 0; unit < wide.size(); ++unit) {
      ansi->Bytes[used + unit] = static_cast<char>(wide[unit]);
    }
    ansi->Text[i] = {ansi->Bytes + used, wide.size()};
    used += static_cast<std::uint32_t>(wide.size());
  }
  return EnglishTexts;
}

void AppendSaid(const Text& text, TextField field, std::initializer_list<Insert> inserts) {
  if (text.TextForm == Form::Console) {
    AppendTemplate(text, text.Wide->*field, inserts);
  } else {
    AppendTemplate(text, text.Ansi->Text[TextFieldIndex(field)], inserts);
  }
}

void AppendAscii(const Text& text, std::string_view ascii) {
  if (text.TextForm == Form::Ansi) {
    AppendBytes(text, ascii);
    return;
  }
  if (ascii.empty() || !Reserve(text, ascii.size())) return;
  for (const char c : ascii) text.Units[(*text.Length)++] = static_cast<unsigned char>(c);
}

void AppendPath(const Text& text, std::string_view bytes) {
  if (text.TextForm == Form::Ansi) {
    AppendBytes(text, bytes);
    return;
  }
  if (bytes.empty()) return;
  // No ANSI code page gives more UTF-16 units than bytes: a room of that many cannot be too
  // small, and a conversion that fails in it could not be made. In less room a failure is taken
  // for the want of room.
  const std::uint32_t room = text.Capacity - *text.Length;
  const bool roomEnough = room >= bytes.size();
  const std::int32_t count = platform::MultiByteToWideChar(
      platform::kCodePageAnsi, 0, bytes.data(), static_cast<std::int32_t>(bytes.size()),
      text.Units + *text.Length, static_cast<std::int32_t>(roomEnough ? bytes.size() : room));
  if (count <= 0 || static_cast<std::uint32_t>(count) > room) {
    *(roomEnough ? text.Unwritable : text.Overflowed) = true;
    return;
  }
  *text.Length += static_cast<std::uint32_t>(count);
}

void AppendNumber(const Text& text, std::uint32_t number) {
  char digits[10];
  std::uint32_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  AppendAscii(text, {digits + sizeof digits - count, count});
}

void AppendQuoted(const Text& text, std::string_view bytes) {
  AppendAscii(text, "\"");
  while (!bytes.empty()) {
    std::size_t plain = 0;
    while (plain < bytes.size() && static_cast<unsigned char>(bytes[plain]) >= 0x20) ++plain;
    // No ANSI code page has a control byte inside a character: the runs between them convert
    // on their own.
    AppendPath(text, {bytes.data(), plain});
    if (plain == bytes.size()) break;
    const auto byte = static_cast<unsigned char>(bytes[plain]);
    const char hex[] = {'<', "0123456789ABCDEF"[byte >> 4], "0123456789ABCDEF"[byte & 15], '>'};
    AppendAscii(text, {hex, sizeof hex});
    bytes.remove_prefix(plain + 1);
  }
  AppendAscii(text, "\"");
}

void AppendFrom(const Text& to, const Text& from, std::uint32_t start) {
  const std::uint32_t count = *from.Length - start;
  if (to.TextForm == Form::Console) {
    AppendUnits(to, {from.Units + start, count});
  } else {
    AppendBytes(to, {from.Bytes + start, count});
  }
}

bool RepeatsALine(const Text& text, std::uint32_t lineStart) {
  if (text.TextForm == Form::Console) {
    return HoldsLine(text.Units, lineStart,
                     std::u16string_view(text.Units + lineStart, *text.Length - lineStart));
  }
  return HoldsLine(text.Bytes, lineStart,
                   std::string_view(text.Bytes + lineStart, *text.Length - lineStart));
}
