#include "jobs/JobStatus.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/Text.h"

namespace zopra::jobs::status {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int> Number(std::string_view field) {
  int value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Escape(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      if (const std::size_t n = platform::text::ValidSequence(bytes, i); n > 0) {
        out.append(bytes.substr(i, n));
        i += n;
        continue;
      }
    }
    ++i;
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
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char next = field[++i];
    switch (next) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'x':
        if (i + 2 < field.size() && HexValue(field[i + 1]) >= 0 && HexValue(field[i + 2]) >= 0) {
          out += static_cast<char>(HexValue(field[i + 1]) * 16 + HexValue(field[i + 2]));
          i += 2;
        } else {
          out += "\\x";
        }
        break;
      default: out += next; break;
    }
  }
  return out;
}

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
  for (std::size_t end; (end = text.find('\n', at)) != std::string_view::npos; at = end + 1) {
    const std::string_view line = text.substr(at, end - at);
    if (line.empty() || line.front() == '#') continue;
    Record record;
    std::size_t start = 0;
    for (std::size_t tab;; start = tab + 1) {
      tab = line.find('\t', start);
      const std::string_view field = line.substr(start, tab - start);
      if (start == 0) {
        record.keyword = field;
      } else {
        record.fields.push_back(Unescape(field));
      }
      if (tab == std::string_view::npos) break;
    }
    reading.records.push_back(std::move(record));
  }
  reading.next = at;
  return reading;
}

Reading Read(const std::string& statusFile, std::uint64_t offset, std::size_t limit) {
  Reading reading;
  reading.next = offset;
  const int fd = open(statusFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return reading;
  std::string text(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = pread(fd, text.data() + got, limit - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  text.resize(got);
  reading = Parse(text);
  reading.next += offset;
  return reading;
}

FileProgress* Progress::Find(int index) {
  for (auto& file : files) {
    if (file.index == index) return &file;
  }
  return nullptr;
}

void Progress::Apply(const Record& record) {
  const auto& f = record.fields;
  const auto field = [&](std::size_t i) -> std::string_view {
    return i < f.size() ? std::string_view(f[i]) : std::string_view();
  };
  const std::string& key = record.keyword;
  if (key == "kind") {
    kind = field(0);
  } else if (key == "created") {
    created = field(0);
  } else if (key == "destination") {
    destination = field(0);
  } else if (key == "pool") {
    pool = Number(field(0)).value_or(0);
  } else if (key == "files") {
    count = Number(field(0)).value_or(0);
  } else if (key == "file") {
    files.push_back({Number(field(0)).value_or(0), std::string(field(1)), std::string(field(2)),
                     FileState::Waiting, {}});
  } else if (key == "process") {
    pid = Number(field(0)).value_or(0);
    processGroup = Number(field(1)).value_or(0);
    begun = finished = stopped = false;
    done = failed = 0;
    for (auto& file : files) {
      file.state = FileState::Waiting;
      file.reason.clear();
    }
  } else if (key == "begin") {
    begun = true;
  } else if (key == "end") {
    finished = true;
  } else if (key == "stopped") {
    finished = stopped = true;
  } else if (FileProgress* file = Find(Number(field(0)).value_or(0))) {
    if (key == "started") {
      file->state = FileState::Running;
    } else if (key == "done") {
      file->state = FileState::Done;
      ++done;
    } else if (key == "failed") {
      file->state = FileState::Failed;
      file->reason = field(1);
      ++failed;
    }
  }
}

}  // namespace zopra::jobs::status
