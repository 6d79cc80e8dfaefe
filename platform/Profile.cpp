#include "platform/Profile.h"

#include <algorithm>
#include <string_view>

#include "platform/Files.h"
#include "platform/Text.h"

namespace zopra::platform::profile {
namespace {

struct Line {
  std::size_t begin;  // offset of the first character
  std::size_t end;    // offset just past the text, before the line ending
  std::size_t next;   // offset of the next line
};

// The line starting at |at|. Lines are walked one at a time rather than
// split up front: every start reads fifteen entries and writes them back.
Line LineAt(std::string_view text, std::size_t at) {
  const std::size_t newline = text.find('\n', at);
  const std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
  std::size_t end = newline == std::string_view::npos ? text.size() : newline;
  if (end > at && text[end - 1] == '\r') --end;
  return Line{at, end, next};
}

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

struct Found {
  bool section = false;
  Line sectionLast{};  // the section's head or its last non-blank line
  std::optional<Line> key;
};

Found Locate(std::string_view text, std::string_view section, std::string_view key) {
  Found found;
  bool inside = false;
  for (std::size_t at = 0; at < text.size();) {
    const Line current = LineAt(text, at);
    at = current.next;
    const std::string_view line = text.substr(current.begin, current.end - current.begin);
    if (auto name = SectionName(line)) {
      if (inside) break;  // the first section of that name wins
      if (SameName(*name, section)) {
        inside = true;
        found.section = true;
        found.sectionLast = current;
      }
      continue;
    }
    if (!inside) continue;
    if (!TrimBlanks(line).empty()) found.sectionLast = current;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (SameName(TrimBlanks(line.substr(0, equals)), key)) {
      found.key = current;
      break;
    }
  }
  return found;
}

std::string_view LineEnding(std::string_view text) {
  const auto newline = text.find('\n');
  if (newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r') {
    return "\r\n";
  }
  return "\n";
}

}  // namespace

namespace {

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
  const Found found = Locate(contents, section, key);
  if (!found.key) return std::nullopt;
  const Line& line = *found.key;
  return ValueOf(std::string_view(contents).substr(line.begin, line.end - line.begin),
                 bufferChars);
}

Index::Index(std::string_view contents) {
  // The same rules as Locate: keys before the first section belong to none,
  // and only the first section of a name is ever searched.
  for (std::size_t at = 0; at < contents.size();) {
    const Line current = LineAt(contents, at);
    at = current.next;
    const std::string_view line = contents.substr(current.begin, current.end - current.begin);
    if (auto name = SectionName(line)) {
      sections_.push_back(Section{*name, {}});
      continue;
    }
    if (sections_.empty()) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    sections_.back().keys.push_back(Key{TrimBlanks(line.substr(0, equals)), line});
  }
}

const Index::Key* Index::Find(std::string_view section, std::string_view key) const {
  for (const auto& s : sections_) {
    if (!SameName(s.name, section)) continue;
    for (const auto& k : s.keys) {
      if (SameName(k.name, key)) return &k;
    }
    return nullptr;
  }
  return nullptr;
}

std::optional<std::string> Index::Lookup(std::string_view section, std::string_view key,
                                         std::size_t bufferChars) const {
  const Key* found = Find(section, key);
  if (found == nullptr) return std::nullopt;
  return ValueOf(found->line, bufferChars);
}

bool Index::Holds(const Entry& entry) const {
  const Key* found = Find(entry.section, entry.key);
  return found != nullptr && found->line.size() == entry.key.size() + 1 + entry.value.size() &&
         found->line.substr(0, entry.key.size()) == entry.key &&
         found->line[entry.key.size()] == '=' &&
         found->line.substr(entry.key.size() + 1) == entry.value;
}

namespace {

// Ends the text's last line, so that a line can follow it. A lone carriage
// return at the end becomes a whole line ending.
void EndLastLine(std::string& contents, std::string_view ending) {
  if (contents.empty() || contents.back() == '\n') return;
  if (contents.back() == '\r') {
    contents += '\n';
  } else {
    contents += ending;
  }
}

}  // namespace

std::string Apply(std::string contents, const Entry& entry) {
  const Found found = Locate(contents, entry.section, entry.key);
  const std::string_view ending = LineEnding(contents);
  std::string line = entry.key + "=" + entry.value;
  if (found.key) {
    const Line& at = *found.key;
    contents.replace(at.begin, at.end - at.begin, line);
    return contents;
  }
  line += ending;
  if (found.section) {
    // After the section's last entry, before any blank lines that part it
    // from the next section.
    const Line& after = found.sectionLast;
    if (after.next == contents.size()) {
      EndLastLine(contents, ending);
      contents += line;
    } else {
      contents.insert(after.next, line);
    }
    return contents;
  }
  EndLastLine(contents, ending);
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
  return files::UpdateFile(file, [&](std::string contents) {
    // Usually every entry already stands as it would be written.
    const Index index(contents);
    if (std::all_of(entries.begin(), entries.end(),
                    [&](const Entry& entry) { return index.Holds(entry); })) {
      return contents;
    }
    for (const auto& entry : entries) contents = Apply(std::move(contents), entry);
    return contents;
  });
}

bool Write(const std::string& file, const std::string& section, const std::string& key,
           const std::string& value) {
  return Write(file, {Entry{section, key, value}});
}

}  // namespace zopra::platform::profile
