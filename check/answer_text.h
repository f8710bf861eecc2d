// Where the check program gathers its answer before writing it: a text in the form of the stream
// it is for. To a console, UTF-16 (the language's texts as they are, paths converted from the ANSI
// code page); to a file or a pipe, bytes of the ANSI code page (the texts converted once at the
// start, paths as they are).
//
// Portable: reaches the machine only through console.h.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "texts.h"

enum class Form : std::uint8_t {
  Ansi,     // bytes of the system's ANSI code page, for WriteFile
  Console,  // UTF-16 units, for WriteConsoleW
};

// Storage for a text of either form: capacity bytes or capacity UTF-16 units.
template <std::uint32_t capacity>
union AnswerStorage {
  char Bytes[capacity];
  char16_t Units[capacity];
};

// One language's texts in the ANSI code page, with the room the conversion needs: a UTF-16 unit
// takes at most three bytes in any ANSI code page (UTF-8 included).
struct AnsiTexts {
  std::string_view Text[TextFieldCount];  // by TextFieldIndex
  char Bytes[3 * MostTextUnits];
  char16_t RoundTrip[LongestTextUnits];
};

// The texts that streams in the ANSI code page use: the language's, converted, where every one of
// them comes back unchanged from the code page (wide -> ANSI -> wide), which no code page that
// lacks a character or maps it to a look-alike does; English otherwise, whose plain ASCII every
// ANSI code page holds as it is and which needs no conversion. Answers the table it took.
const CheckTexts& PrepareAnsiTexts(const CheckTexts& language, AnsiTexts* ansi);

// A text being gathered. Every append either fits whole or sets *Overflowed and adds nothing; a
// path that cannot be converted for the console sets *Unwritable (the answer is then not given,
// as for a failed write).
struct Text {
  char* Bytes;            // the ANSI form's storage
  char16_t* Units;        // the console form's: the same storage
  std::uint32_t* Length;  // units of its form gathered so far
  std::uint32_t Capacity;
  Form TextForm;
  const CheckTexts* Wide;  // the console form's texts (the ANSI form's, before conversion)
  const AnsiTexts* Ansi;   // the ANSI form's
  bool* Overflowed;
  bool* Unwritable;
};

// A value for a text's slot.
struct Insert {
  enum class Kind : std::uint8_t { Number, Quoted, Ascii };
  Kind What;
  std::uint32_t Number;
  std::string_view Bytes;
};
constexpr Insert InsertNumber(std::uint32_t number) {
  return {Insert::Kind::Number, number, {}};
}
// A path or another text of the ANSI code page, between quotes (see AppendQuoted).
constexpr Insert InsertQuoted(std::string_view bytes) {
  return {Insert::Kind::Quoted, 0, bytes};
}
constexpr Insert InsertAscii(std::string_view ascii) {
  return {Insert::Kind::Ascii, 0, ascii};
}

// Text field of the text's language, its slots ("%1", "%2", ...) filled with inserts in order.
void AppendSaid(const Text& text, TextField field, std::initializer_list<Insert> inserts = {});
// Plain ASCII: punctuation, line ends, the versions' names, switches.
void AppendAscii(const Text& text, std::string_view ascii);
// Bytes of the ANSI code page (a path from the registry or a search): as they are, or converted.
void AppendPath(const Text& text, std::string_view bytes);
void AppendNumber(const Text& text, std::uint32_t number);
// A path between quotes. A control byte (below 0x20) is written as <XX>, its value in hex: a
// registry value can hold line ends, which would split a version's line in two, and no Windows
// name holds either a control byte or '<' and '>', so the form reads as no real path could.
void AppendQuoted(const Text& text, std::string_view bytes);
// What from gathered since start, into to, which has the same form.
void AppendFrom(const Text& to, const Text& from, std::uint32_t start);

// Whether the line gathered since lineStart (with its line end) is one the text already holds.
bool RepeatsALine(const Text& text, std::uint32_t lineStart);
