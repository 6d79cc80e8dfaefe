#include "platform/Profile.h"

#include <algorithm>
#include <string_view>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace zopra::platform::profile {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The section name of a head line "[name]", or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = TrimBlanks(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  const auto close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return TrimBlanks(line.substr(1, close - 1));
}

// Editors write one before the first line; it is no part of that line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::size_t TextStart(std::string_view contents) {
  return contents.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

// The length of the line break at |at|, 0 when none starts there. CR LF,
// LF CR, CR and LF are one break each.
std::size_t BreakAt(std::string_view text, std::size_t at) {
  if (at >= text.size() || (text[at] != '\r' && text[at] != '\n')) return 0;
  const char other = text[at] == '\r' ? '\n' : '\r';
  return at + 1 < text.size() && text[at + 1] == other ? 2 : 1;
}

// The file's own line break: its first one, LF for a file without any.
std::string_view LineEnding(std::string_view text) {
  const auto at = text.find_first_of("\r\n");
  if (at == std::string_view::npos) return "\n";
  return text.substr(at, BreakAt(text, at));
}

// A value the reader would give back otherwise (trimmed, or its quotes
// taken off) is written in double quotes; every other value as it is.
bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return false;
  if (IsBlank(value.front()) || IsBlank(value.back())) return true;
  return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

std::string LineOf(const Entry& entry) {
  if (NeedsQuotes(entry.value)) return entry.key + "=\"" + entry.value + "\"";
  return entry.key + "=" + entry.value;
}

// The value of an entry's line: after the first '=', without the blanks
// around it and one pair of enclosing quotes, cut to |bufferChars| - 1.
std::string ValueOf(std::string_view line, std::size_t bufferChars) {
  std::string_view value = TrimBlanks(line.substr(line.find('=') + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  if (bufferChars > 0 && text::Length(value) > bufferChars - 1) {
    return text::Left(value, bufferChars - 1);
  }
  return std::string(value);
}

}  // namespace

std::optional<std::string> Lookup(const std::string& contents, const std::string& section,
                                  const std::string& key, std::size_t bufferChars) {
  return Index(contents).Lookup(section, key, bufferChars);
}

Index::Index(std::string_view contents) : contents_(contents) {
  for (std::size_t at = TextStart(contents); at < contents.size();) {
    const std::size_t end = std::min(contents.find_first_of("\r\n", at), contents.size());
    const Line current{at, end, end + BreakAt(contents, end)};
    const std::string_view line = contents.substr(at, end - at);
    at = current.next;
    last_ = current;
    if (auto name = SectionName(line)) {
      sections_.push_back(Section{*name, current, {}});
      continue;
    }
    // Lines before the first section belong to none.
    if (sections_.empty()) continue;
    Section& section = sections_.back();
    if (!TrimBlanks(line).empty()) section.last = current;
    const auto equals = line.find('=');
    if (equals != std::string_view::npos) {
      section.keys.push_back(Key{TrimBlanks(line.substr(0, equals)), current});
    }
  }
}

std::string_view Index::Text(const Line& line) const {
  return contents_.substr(line.begin, line.end - line.begin);
}

const Index::Section* Index::FindSection(std::string_view section) const {
  for (const auto& s : sections_) {
    if (SameName(s.name, section)) return &s;
  }
  return nullptr;
}

const Index::Key* Index::Find(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return nullptr;
  for (const auto& k : found->keys) {
    if (SameName(k.name, key)) return &k;
  }
  return nullptr;
}

std::optional<std::string> Index::Lookup(std::string_view section, std::string_view key,
                                         std::size_t bufferChars) const {
  const Key* found = Find(section, key);
  if (found == nullptr) return std::nullopt;
  return ValueOf(Text(found->line), bufferChars);
}

bool Index::Holds(const Entry& entry) const {
  if (!Writable(entry)) return true;
  const Key* found = Find(entry.section, entry.key);
  return found != nullptr && Text(found->line) == LineOf(entry);
}

void Index::EndLastLine(std::string& contents, std::string_view ending) const {
  if (!last_) return;  // nothing, or no more than a byte-order mark
  const std::size_t breakLength = last_->next - last_->end;
  if (breakLength == 0) {
    contents += ending;
  } else if (breakLength == 1 && ending.size() == 2 && contents.back() == ending[0]) {
    // Half of the file's own break, cut short at the end: made whole.
    contents += ending[1];
  }
}

bool Writable(const Entry& entry) {
  for (const std::string* part : {&entry.section, &entry.key, &entry.value}) {
    if (part->find_first_of("\r\n") != std::string::npos) return false;
  }
  return true;
}

std::string Apply(std::string contents, const Entry& entry) {
  if (!Writable(entry)) return contents;
  const Index index(contents);
  // A copy: the text it is found in grows below.
  const std::string ending(LineEnding(std::string_view(contents).substr(TextStart(contents))));
  std::string line = LineOf(entry);
  if (const Index::Key* key = index.Find(entry.section, entry.key)) {
    const Index::Line at = key->line;
    contents.replace(at.begin, at.end - at.begin, line);
    return contents;
  }
  line += ending;
  if (const Index::Section* section = index.FindSection(entry.section)) {
    // After the section's last entry, before any blank lines that part it
    // from the next section.
    const std::size_t after = section->last.next;
    if (after == contents.size()) {
      index.EndLastLine(contents, ending);
      contents += line;
    } else {
      contents.insert(after, line);
    }
    return contents;
  }
  index.EndLastLine(contents, ending);
  contents += "[" + entry.section + "]";
  contents += ending;
  contents += line;
  return contents;
}

std::optional<std::string> Read(const std::string& file, const std::string& section,
                                const std::string& key, std::size_t bufferChars) {
  const auto contents = files::ReadFile(file);
  if (!contents) return std::nullopt;
  return Lookup(*contents, section, key, bufferChars);
}

bool Write(const std::string& file, const std::vector<Entry>& entries) {
  for (const auto& entry : entries) {
    // Written raw, the break would split the line into entries nobody wrote;
    // Holds and Apply pass such an entry by.
    if (!Writable(entry)) {
      process::WriteStandardError("zopra: " + file + ": " + entry.key +
                                  " not written: its value holds a line break; the file keeps "
                                  "its earlier value\n");
    }
  }
  return files::UpdateFile(file, [&](std::string contents) {
    // Usually every entry already stands as it would be written.
    const Index index(contents);
    if (std::all_of(entries.begin(), entries.end(),
                    [&](const Entry& entry) { return index.Holds(entry); })) {
      return contents;
    }
    for (const Entry& entry : entries) contents = Apply(std::move(contents), entry);
    return contents;
  });
}

bool Write(const std::string& file, const std::string& section, const std::string& key,
           const std::string& value) {
  return Write(file, {Entry{section, key, value}});
}

}  // namespace zopra::platform::profile
