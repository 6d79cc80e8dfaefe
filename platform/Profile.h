#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Private-profile (INI) entries: section and key names found regardless of
// case, the value after the first '=' without the blanks around it and
// without one pair of enclosing double quotes; the first of duplicate
// sections or keys wins. A line ends at CR LF, LF CR, CR or LF; a UTF-8
// byte-order mark before the first line is passed over. Writing replaces an
// entry in place or adds it at the end of its section, creating the section
// and the file when missing, and keeps every other line, the mark and the
// file's own line break byte for byte. A value that reading would change
// (blanks at either end, enclosing quotes) is written in double quotes, so it
// reads back exactly; an entry holding a line break is never written.
namespace zopra::platform::profile {

// The entry's value cut to |bufferChars| - 1 characters, or nullopt when the
// file, the section or the key is missing.
std::optional<std::string> Read(const std::string& file, const std::string& section,
                                const std::string& key, std::size_t bufferChars = 255);

struct Entry {
  std::string section;
  std::string key;
  std::string value;
};

// Applies |entries| in order, as that many single writes would, in one
// replacement of the file: a crash leaves the old file or the new one, and a
// concurrent writer never loses entries. An entry holding a line break is
// left out, and said so on standard error. False, with the file unchanged,
// when it cannot be written (read-only file or folder, full disk, a lock
// another process keeps). A symbolic link is written through.
bool Write(const std::string& file, const std::vector<Entry>& entries);
bool Write(const std::string& file, const std::string& section, const std::string& key,
           const std::string& value);

// False for an entry holding a line break.
bool Writable(const Entry& entry);

// The same rules on text in memory; Apply gives an entry that is not
// writable back unchanged.
std::optional<std::string> Lookup(const std::string& contents, const std::string& section,
                                  const std::string& key, std::size_t bufferChars = 255);
std::string Apply(std::string contents, const Entry& entry);

// The sections and keys of one file's text, found in a single pass; every
// reading and writing rule above works through it. The text must outlive the
// index.
class Index {
 public:
  explicit Index(std::string_view contents);
  // As Lookup on the whole text.
  std::optional<std::string> Lookup(std::string_view section, std::string_view key,
                                    std::size_t bufferChars = 255) const;
  // True when Apply(contents, entry) would give the text back unchanged.
  bool Holds(const Entry& entry) const;

 private:
  friend std::string Apply(std::string contents, const Entry& entry);
  struct Line {
    std::size_t begin;  // offset of the first character
    std::size_t end;    // offset just past the text, before the line ending
    std::size_t next;   // offset of the next line
  };
  struct Key {
    std::string_view name;
    Line line;
  };
  struct Section {
    std::string_view name;
    Line last;  // its head or its last non-blank line
    std::vector<Key> keys;
  };
  // The first section of that name; only it is ever searched.
  const Section* FindSection(std::string_view section) const;
  // Ends the text's last line, so that a line can follow it.
  void EndLastLine(std::string& contents, std::string_view ending) const;
  // The first line of that section whose key is |key|.
  const Key* Find(std::string_view section, std::string_view key) const;
  std::string_view Text(const Line& line) const;

  std::string_view contents_;
  std::vector<Section> sections_;
  std::optional<Line> last_;
};

}  // namespace zopra::platform::profile
