/*
 * Writes and reads the lines of a job's status file and builds up the state of the job that they
 * describe. Read() takes a stretch of the file, Parse() cuts its whole lines into unescaped
 * records, and Progress::Apply() takes those one by one in file order. Apply() waits for the
 * format's line, lets ApplyHead() fill in the job's head until the announced files are listed, and
 * hands other records to ApplyRun(). A reader passes Reading::next as its next offset, so a
 * half-written last line is read again later.
 */
#include "jobs/JobStatus.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/Files.h"
#include "platform/Text.h"

namespace zopra::jobs::status {
namespace {

// -1 marks a character that is no hex digit; Unescape() tests for it before joining two digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The field at |i|; empty when the record has none there.
std::string_view FieldOf(const Record& record, std::size_t i) {
  // The view points into |record| and must not outlive it.
  return i < record.fields.size() ? std::string_view(record.fields[i]) : std::string_view();
}

// A header of ten thousand files reserves its place at once; a damaged count
// must not take the memory a real one would.
constexpr std::size_t kReserveAtMost = 1 << 16;

// Days from 1970-01-01 to a date. For 2025-06-01: era 5, yoe 25, doy (153 * 3 + 2) / 5 + 0 = 92,
// doe 9125 + 6 - 0 + 92 = 9223, and 5 * 146097 + 9223 - 719468 = 20240.
std::int64_t DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at a year's end, where it shifts no other month.
  year -= month <= 2;
  // Integer division rounds toward zero; the 399 taken off a negative year makes it round down
  // instead.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int yoe = year - static_cast<int>(era * 400);
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

namespace {
template <typename Number>
std::optional<Number> ParseWhole(std::string_view field) {
  Number value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // Both tests are needed: an empty or overflowing field sets the error, while "12x" parses as 12
  // and shows up by |end| stopping short of the field's end.
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}
}  // namespace

std::optional<int> ParseInt(std::string_view field) { return ParseWhole<int>(field); }
std::optional<std::int64_t> ParseInt64(std::string_view field) {
  return ParseWhole<std::int64_t>(field);
}

std::int64_t ParseTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS then Z or +HH:MM / -HH:MM.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':') {
    return 0;
  }
  // A part that is no number becomes -1, which the range checks below turn down.
  const auto two = [&](std::size_t at, std::size_t size = 2) {
    return ParseInt(text.substr(at, size)).value_or(-1);
  };
  const int year = two(0, 4), month = two(5), day = two(8), hour = two(11), minute = two(14),
            second = two(17);
  // Second 60 is let through for a leap second; it comes out as the first second of the next
  // minute.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60) {
    return 0;
  }
  int offset = 0;
  const std::string_view zone = text.substr(19);
  if (zone != "Z") {
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return 0;
    // |two| counts from the start of |text|, not of |zone|: the sign stands at 19, the hours at
    // 20, the minutes at 23.
    const int hours = two(20), minutes = two(23);
    if (hours < 0 || minutes < 0) return 0;
    offset = (hours * 60 + minutes) * 60 * (zone[0] == '-' ? -1 : 1);
  }
  // A zone east of Greenwich is ahead of UTC, so its offset comes off: 2025-06-01T14:03:22+02:00
  // gives 20240 * 86400 + 50602 - 7200 = 1748779402.
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/a/b" gives "/a", but "/a" gives "/" where the plain cut would leave an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Escape(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // Valid UTF-8 is copied a whole sequence at a time. A byte that starts none drops through to
    // the \xHH branch, and the scan goes on at the byte after it.
    if (c >= 0x80) {
      if (const std::size_t n = platform::text::ValidSequence(bytes, i); n > 0) {
        out.append(bytes.substr(i, n));
        i += n;
        continue;
      }
    }
    ++i;
    // Without the doubling, Unescape() would take a literal backslash and the character after it
    // for an escape.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char next = field[++i];
    switch (next) {
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'x':
        // |i| stands on the x, so the digits are at i + 1 and i + 2. If either is missing or no
        // hex digit, the \x stays in the text and the scan goes on behind it.
        if (i + 2 < field.size() && HexValue(field[i + 1]) >= 0 && HexValue(field[i + 2]) >= 0) {
          out += static_cast<char>(HexValue(field[i + 1]) * 16 + HexValue(field[i + 2]));
          i += 2;
        } else {
          out += "\\x";
        }
        break;
      // This undoes the doubled backslash too; an unknown escape loses its backslash, so \q gives
      // q.
      default:
        out += next;
        break;
    }
  }
  return out;
}

// Escape() leaves no TAB or LF inside a field, so a reader can split the line at these bytes.
// |keyword| goes in unescaped and must hold neither.
std::string Line(std::string_view keyword, const std::vector<std::string>& fields) {
  std::string line(keyword);
  for (const auto& field : fields) {
    line += '\t';
    line += Escape(field);
  }
  line += '\n';
  return line;
}

Reading Parse(std::string_view text) {
  Reading reading;
  std::size_t at = 0;
  // |at| moves on only past an LF, so a tail without one gives no record and is not counted in
  // |next|. Skipped lines are counted.
  for (std::size_t end; (end = text.find('\n', at)) != std::string_view::npos; at = end + 1) {
    const std::string_view line = text.substr(at, end - at);
    if (line.empty() || line.front() == '#') continue;
    Record record;
    std::size_t start = 0;
    for (std::size_t tab;; start = tab + 1) {
      tab = line.find('\t', start);
      // For the last field |tab| is npos and the length far too large; substr cuts it to the
      // line's end.
      const std::string_view field = line.substr(start, tab - start);
      if (start == 0) {
        record.keyword = field;
      } else {
        record.fields.push_back(Unescape(field));
      }
      // The loop must be left before its step: npos + 1 wraps to 0 and would start the line over.
      if (tab == std::string_view::npos) break;
    }
    reading.records.push_back(std::move(record));
  }
  reading.next = at;
  return reading;
}

Reading Read(const std::string& statusFile, std::uint64_t offset, std::size_t limit) {
  const auto part = platform::files::ReadPart(statusFile, offset, limit);
  if (!part) return {{}, offset};
  Reading reading = Parse(part->bytes);
  // Parse() counts from the start of the part, while callers need a place in the file.
  reading.next += offset;
  return reading;
}

// The pointer leads into |files| and goes stale once a file is added.
FileProgress* Progress::Find(int index) {
  const auto row = rows_.find(index);
  return row == rows_.end() ? nullptr : &files[static_cast<std::size_t>(row->second)];
}

std::string Progress::TargetPath(const FileProgress& file) const {
  return platform::files::Join(destination, file.target);
}

int& Progress::Counter(FileState state) {
  switch (state) {
    case FileState::Waiting:
      return waiting;
    case FileState::Running:
      return running;
    case FileState::Done:
      return done;
    case FileState::Failed:
      return failed;
    case FileState::Stopped:
      break;
  }
  return halted;
}

// The old state is counted down before it is overwritten, which keeps the five counters adding up
// to the number of files. The default empty reason clears an earlier one.
void Progress::Set(FileProgress& file, FileState state, std::string reason) {
  --Counter(file.state);
  ++Counter(state);
  file.state = state;
  file.reason = std::move(reason);
}

std::optional<double> Progress::FileFraction(const FileProgress& file) {
  if (file.totalMs <= 0) return std::nullopt;
  return std::clamp(static_cast<double>(file.doneMs) / static_cast<double>(file.totalMs), 0.0,
                    1.0);
}

double Progress::Fraction() const {
  if (files.empty()) return finished ? 1.0 : 0.0;
  // Milliseconds of sound per byte of source, from the files that said.
  double knownMs = 0, knownBytes = 0;
  int lengths = 0;
  for (const FileProgress& file : files) {
    if (file.totalMs <= 0) continue;
    knownMs += static_cast<double>(file.totalMs);
    ++lengths;
    if (file.bytes > 0) knownBytes += static_cast<double>(file.bytes);
  }
  // Weights for files without a length: 200000 ms known for 2000000 bytes make 0.1 ms a byte, so a
  // source of 1000000 bytes weighs 100000. With the first file done and the second waiting, the
  // job is at 200000 / 300000. When no length is known, the files weigh 1 each.
  const double perByte = knownBytes > 0 ? knownMs / knownBytes : 0;
  const double typical = lengths > 0 ? knownMs / lengths : 1;
  double whole = 0, through = 0;
  for (const FileProgress& file : files) {
    double weight = static_cast<double>(file.totalMs);
    if (weight <= 0) {
      weight = perByte > 0 && file.bytes > 0 ? perByte * static_cast<double>(file.bytes) : typical;
    }
    whole += weight;
    if (file.state == FileState::Done || file.state == FileState::Failed) {
      through += weight;
    } else if (file.state == FileState::Running) {
      through += weight * FileFraction(file).value_or(0);
    }
  }
  return whole > 0 ? std::clamp(through / whole, 0.0, 1.0) : 0.0;
}

// Files with a result keep it. |stopped| is left to the caller, since a job can also end without a
// signal's record.
void Progress::StopRest() {
  for (FileProgress& file : files) {
    if (file.state == FileState::Waiting || file.state == FileState::Running) {
      Set(file, FileState::Stopped);
    }
  }
  finished = true;
}

Change Progress::Apply(const Record& record) {
  if (!ours) {
    // Anything but a status file of ours says nothing.
    ours = record.keyword == kFormat;
    return {};
  }
  // The file record that completes the list is reported as Files; a count of 0 does that at the
  // files record itself.
  if (!Listed() && ApplyHead(record)) {
    return Listed() ? Change{Change::What::Files} : Change{};
  }
  return ApplyRun(record);
}

bool Progress::ApplyHead(const Record& record) {
  const std::string& key = record.keyword;
  const std::string_view first = FieldOf(record, 0);
  if (key == "kind") {
    kind = first == "decode" ? JobKind::Decode : JobKind::Encode;
  } else if (key == "created") {
    created = ParseTime(first);
  } else if (key == "destination") {
    destination = first;
  } else if (key == "pool") {
    pool = ParseInt(first).value_or(0);
  } else if (key == "files") {
    // An unreadable count becomes -1, and no index passes the check for file records below.
    count = ParseInt(first).value_or(-1);
    if (count > 0) {
      files.reserve(std::min<std::size_t>(count, kReserveAtMost));
      rows_.reserve(std::min<std::size_t>(count, kReserveAtMost));
    }
  } else if (key == "file") {
    // Places in the selection run from 1 to the count.
    const int index = ParseInt(first).value_or(0);
    if (index < 1 || index > count) return false;
    // Taken before the file is added, when the size is still the new file's row.
    rows_[index] = static_cast<int>(files.size());
    FileProgress& file = files.emplace_back();
    file.index = index;
    file.source = FieldOf(record, 1);
    file.target = FieldOf(record, 2);
    // A missing, unreadable or negative size becomes 0, which Fraction() treats as not known.
    file.bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, ParseInt64(FieldOf(record, 3)).value_or(0)));
    ++waiting;
  } else {
    return false;
  }
  return true;
}

Change Progress::ApplyRun(const Record& record) {
  using What = Change::What;
  const std::string& key = record.keyword;
  const std::string_view first = FieldOf(record, 0), second = FieldOf(record, 1);
  // Stands ahead of the |finished| test, which would otherwise swallow the start of a new run.
  if (key == "process") {
    pid = ParseInt(first).value_or(0);
    processGroup = ParseInt(second).value_or(0);
    // The job runs again: its files start over.
    if (!begun && !finished) return {};
    begun = finished = stopped = false;
    for (FileProgress& file : files) {
      file.state = FileState::Waiting;
      file.reason.clear();
      file.doneMs = file.totalMs = 0;
    }
    // The states were written without Set(), so the counters are put right by hand.
    waiting = static_cast<int>(files.size());
    running = done = failed = halted = 0;
    return Listed() ? Change{What::Files} : Change{};
  }
  if (finished) return {};
  if (key == "begin") {
    // A file's record may have set |begun| already; the turn is then not reported again.
    if (begun) return {};
    begun = true;
    return {What::Begun};
  }
  if (key == "end") {
    finished = true;
    return {What::Ended};
  }
  if (key == "stopped") {
    StopRest();
    stopped = true;
    return {What::Ended};
  }
  if (!Listed() || (key != "started" && key != "done" && key != "failed" && key != "progress")) {
    return {};
  }
  // An unreadable index becomes 0, which ApplyHead() gives to no file, so Find() returns nullptr.
  FileProgress* file = Find(ParseInt(first).value_or(0));
  if (!file) return {};
  if (key == "progress") {
    // Only a working file's tool has anything to say.
    const auto doneMs = ParseInt64(second), totalMs = ParseInt64(FieldOf(record, 2));
    if (file->state != FileState::Running || !doneMs || !totalMs || *doneMs < 0 || *totalMs < 0) {
      return {};
    }
    file->doneMs = *doneMs;
    file->totalMs = *totalMs;
    return {What::File, static_cast<int>(file - files.data())};
  }
  // A file's record shows that the run's turn came, even if no begin record was read.
  begun = true;
  if (key == "started") {
    // A result already read stays; a late start record changes nothing.
    if (file->state != FileState::Waiting) return {};
    Set(*file, FileState::Running);
  } else if (key == "done") {
    // Unlike a start, a result is taken in whatever state the file is: a failed record after a
    // done one moves the file from one counter to the other.
    Set(*file, FileState::Done);
  } else {
    Set(*file, FileState::Failed, std::string(second));
  }
  return {What::File, static_cast<int>(file - files.data())};
}

}  // namespace zopra::jobs::status
