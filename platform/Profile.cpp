#include "platform/Profile.h"

#include <algorithm>
#include <string_view>

#include "platform/Files.h"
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

std::string_view LineEnding(std::string_view text) {
  const auto newline = text.find('\n');
  if (newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r') {
    return "\r\n";
  }
  return "\n";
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

std::optional<std::string> Lookup(const std::string& contents, const std::string& section,
                                  const std::string& key, std::size_t bufferChars) {
  return Index(contents).Lookup(section, key, bufferChars);
}

Index::Index(std::string_view contents) : contents_(contents) {
  for (std::string_view rest = contents; !rest.empty();) {
    std::string_view line = text::TakeUntil(rest, '\n');
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t begin = static_cast<std::size_t>(line.data() - contents.data());
    const Line current{begin, begin + line.size(), contents.size() - rest.size()};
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
  // Apply writes the line as "key=value", the key as the entry spells it.
  const Key* found = Find(entry.section, entry.key);
  if (found == nullptr) return false;
  const std::string_view line = Text(found->line);
  return line.size() == entry.key.size() + 1 + entry.value.size() &&
         line.starts_with(entry.key) && line[entry.key.size()] == '=' &&
         line.ends_with(entry.value);
}


std::string Apply(std::string contents, const Entry& entry) {
  const Index index(contents);
  const std::string_view ending = LineEnding(contents);
  std::string line = entry.key + "=" + entry.value;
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
      EndLastLine(contents, ending);
      contents += line;
    } else {
      contents.insert(after, line);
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
