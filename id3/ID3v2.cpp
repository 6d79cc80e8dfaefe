#include "id3/ID3v2.h"

#include <algorithm>
#include <array>

#include "platform/Text.h"

namespace zopra::id3::v2 {
namespace {

namespace text = platform::text;

constexpr std::uint8_t kTagUnsynchronised = 0x80;
constexpr std::uint8_t kTagExtendedHeader = 0x40;
constexpr std::uint8_t kTagFooter = 0x10;
constexpr char kUtf8 = 3;

std::uint8_t Byte(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

std::uint32_t BigEndian(std::string_view s, std::size_t at) {
  return std::uint32_t{Byte(s, at)} << 24 | std::uint32_t{Byte(s, at + 1)} << 16 |
         std::uint32_t{Byte(s, at + 2)} << 8 | Byte(s, at + 3);
}

// Seven bits a byte; nullopt when a byte has its top bit set.
std::optional<std::uint32_t> Syncsafe(std::string_view s, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (Byte(s, at + i) & 0x80) return std::nullopt;
    value = value << 7 | Byte(s, at + i);
  }
  return value;
}

std::string SyncsafeBytes(std::uint32_t value) {
  return {static_cast<char>(value >> 21 & 0x7F), static_cast<char>(value >> 14 & 0x7F),
          static_cast<char>(value >> 7 & 0x7F), static_cast<char>(value & 0x7F)};
}

// Unsynchronisation put a zero after every 0xFF; taking each such zero out
// gives the data back.
std::string Resynchronise(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (Byte(s, i) == 0xFF && i + 1 < s.size() && s[i + 1] == '\0') ++i;
  }
  return out;
}

bool ValidId(std::string_view id) {
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

struct RawFrame {
  std::string id;
  std::uint16_t flags;
  std::string_view data;
};

// The frames of a tag's body and where in it they end.
template <typename Kind>
struct Split {
  std::vector<Kind> frames;
  std::size_t end = 0;
  std::vector<Kind> dropped;
};

// The frames of |body| up to its padding. nullopt when a frame header is
// malformed or a frame runs past the end.
std::optional<Split<RawFrame>> SplitFrames(std::string_view body, bool syncsafeSizes) {
  std::vector<RawFrame> frames;
  std::size_t at = 0;
  while (at < body.size() && body[at] != '\0') {
    if (body.size() - at < kHeaderLength) return std::nullopt;
    const std::string_view id = body.substr(at, 4);
    if (!ValidId(id)) return std::nullopt;
    const std::optional<std::uint32_t> size =
        syncsafeSizes ? Syncsafe(body, at + 4) : BigEndian(body, at + 4);
    if (!size || *size > body.size() - at - kHeaderLength) return std::nullopt;
    const auto flags = static_cast<std::uint16_t>(Byte(body, at + 8) << 8 | Byte(body, at + 9));
    frames.push_back({std::string(id), flags, body.substr(at + kHeaderLength, *size)});
    at += kHeaderLength + *size;
  }
  return Split<RawFrame>{std::move(frames), at, {}};
}

// Where the byte |plain| bytes into the resynchronised |raw| is in |raw|.
std::size_t RawOffset(std::string_view raw, std::size_t plain) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < plain && at < raw.size(); ++n) {
    at += Byte(raw, at) == 0xFF && at + 1 < raw.size() && raw[at + 1] == '\0' ? 2 : 1;
  }
  return at;
}

// A 2.3 frame in the layout of 2.4: status flags one bit lower, and the
// bytes its format flags add (decompressed size, method, group) in 2.4's
// order (group, method, data length).
std::optional<Frame> Reheaded(const RawFrame& raw) {
  const unsigned status = raw.flags >> 8;
  const unsigned format = raw.flags & 0xFF;
  if ((status & 0x1F) != 0 || (format & 0x1F) != 0) return std::nullopt;
  const bool compressed = format & 0x80;
  const bool encrypted = format & 0x40;
  const bool grouped = format & 0x20;
  const std::size_t extra = (compressed ? 4 : 0) + (encrypted ? 1 : 0) + (grouped ? 1 : 0);
  if (raw.data.size() < extra) return std::nullopt;
  std::size_t at = 0;
  std::uint32_t fullSize = 0;
  if (compressed) {
    fullSize = BigEndian(raw.data, 0);
    if (fullSize >= std::uint32_t{1} << 28) return std::nullopt;
    at += 4;
  }
  const std::string method = encrypted ? std::string(raw.data.substr(at++, 1)) : "";
  const std::string group = grouped ? std::string(raw.data.substr(at++, 1)) : "";

  Frame frame{raw.id, static_cast<std::uint16_t>((status & 0xE0) << 7), {}};
  if (grouped) frame.flags |= kGrouped;
  if (encrypted) frame.flags |= kEncrypted;
  if (compressed) frame.flags |= kCompressed | kDataLength;
  frame.data = group + method + (compressed ? SyncsafeBytes(fullSize) : "");
  frame.data += raw.data.substr(at);
  return frame;
}

// What becomes of a 2.3 frame's ID in 2.4: renamed, kept, or "" for dropped.
std::string_view SuccessorId(std::string_view id) {
  if (id == "TORY") return "TDOR";
  if (id == "IPLS") return "TIPL";
  for (const std::string_view gone : {"TYER", "TDAT", "TIME", "TRDA", "TSIZ", "EQUA", "RVAD"}) {
    if (id == gone) return "";
  }
  return id;
}

// The end of the frames counts bytes of |body| as stored.
std::optional<Split<Frame>> Frames23(std::string_view body, std::uint8_t flags) {
  const bool unsynchronised = flags & kTagUnsynchronised;
  const std::string plain = unsynchronised ? Resynchronise(body) : std::string(body);
  std::string_view rest = plain;
  if (flags & kTagExtendedHeader) {
    if (rest.size() < 4) return std::nullopt;
    const std::uint32_t size = BigEndian(rest, 0);
    if (size > rest.size() - 4) return std::nullopt;
    rest.remove_prefix(4 + size);
  }
  const auto raw = SplitFrames(rest, false);
  if (!raw) return std::nullopt;
  const std::size_t end = plain.size() - rest.size() + raw->end;
  Split<Frame> frames{{}, unsynchronised ? RawOffset(body, end) : end, {}};
  for (const RawFrame& r : raw->frames) {
    const std::string_view id = SuccessorId(r.id);
    if (r.data.empty()) continue;
    if (auto frame = Reheaded(r)) {
      if (id.empty()) {
        frames.dropped.push_back(std::move(*frame));
        continue;
      }
      frame->id = std::string(id);
      frames.frames.push_back(std::move(*frame));
    }
  }
  return frames;
}

std::optional<Split<Frame>> Frames24(std::string_view body, std::uint8_t flags) {
  std::size_t extended = 0;
  if (flags & kTagExtendedHeader) {
    const auto size = body.size() >= 4 ? Syncsafe(body, 0) : std::nullopt;
    if (!size || *size < 6 || *size > body.size()) return std::nullopt;
    extended = *size;
    body.remove_prefix(*size);
  }
  // Some writers put plain sizes where 2.4 wants syncsafe ones; a tag that
  // only reads whole the plain way is read that way.
  auto raw = SplitFrames(body, true);
  if (!raw) raw = SplitFrames(body, false);
  if (!raw) return std::nullopt;
  constexpr std::uint16_t kKnown = kDiscardOnTagChange | kDiscardOnFileChange | kReadOnly |
                                   kGrouped | kCompressed | kEncrypted | kUnsynchronised |
                                   kDataLength;
  Split<Frame> frames{{}, extended + raw->end, {}};
  for (const RawFrame& r : raw->frames) {
    if ((r.flags & ~kKnown) != 0 || r.data.empty()) continue;
    Frame frame{r.id, r.flags, std::string(r.data)};
    // The header's flag says every frame is unsynchronised.
    if ((r.flags & kUnsynchronised) || (flags & kTagUnsynchronised)) {
      frame.data = Resynchronise(r.data);
      frame.flags &= ~kUnsynchronised;
    }
    frames.frames.push_back(std::move(frame));
  }
  return frames;
}

// Whether a COMM frame's description is empty, as the one WriteTag writes
// is; false when its data cannot be read (compressed or encrypted).
bool WithoutDescription(const Frame& frame) {
  if (frame.flags & (kCompressed | kEncrypted)) return false;
  std::string_view data = frame.data;
  const std::size_t skip = (frame.flags & kGrouped ? 1 : 0) + (frame.flags & kDataLength ? 4 : 0);
  if (data.size() < skip + 5) return false;
  data.remove_prefix(skip);
  const char encoding = data[0];
  std::string_view description = data.substr(4);
  if (encoding == 0 || encoding == kUtf8) return description[0] == '\0';
  // UTF-16: a byte-order mark may come before the two-byte terminator.
  if (description.size() >= 2 && (description.substr(0, 2) == "\xFF\xFE" ||
                                  description.substr(0, 2) == "\xFE\xFF")) {
    description.remove_prefix(2);
  }
  return description.size() >= 2 && description.substr(0, 2) == std::string_view("\0\0", 2);
}

std::string Text(std::string_view field) {
  std::string_view kept = field;
  while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
  return text::ValidUtf8(kept);
}

}  // namespace

std::optional<std::size_t> TagLength(std::string_view head) {
  if (head.size() < kHeaderLength || head.substr(0, 3) != "ID3" || Byte(head, 3) == 0xFF ||
      Byte(head, 4) == 0xFF) {
    return std::nullopt;
  }
  const auto size = Syncsafe(head, 6);
  if (!size) return std::nullopt;
  const bool footer = Byte(head, 3) == 4 && (Byte(head, 5) & kTagFooter);
  return kHeaderLength + *size + (footer ? kHeaderLength : 0);
}

bool StartsWithAudioFrame(std::string_view head) {
  if (head.size() < 3 || Byte(head, 0) != 0xFF || (Byte(head, 1) & 0xE0) != 0xE0) return false;
  const unsigned version = Byte(head, 1) >> 3 & 3;
  const unsigned layer = Byte(head, 1) >> 1 & 3;
  const unsigned bitrate = Byte(head, 2) >> 4;
  const unsigned rate = Byte(head, 2) >> 2 & 3;
  return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

std::optional<OldTag> ReadTag(std::string_view tag) {
  const auto length = TagLength(tag);
  if (!length || *length > tag.size()) return std::nullopt;
  const std::uint8_t version = Byte(tag, 3);
  const std::uint8_t flags = Byte(tag, 5);
  const std::string_view body = tag.substr(kHeaderLength, *Syncsafe(tag, 6));
  // Flags beyond the experimental (2.3) and footer (2.4) bits are not known.
  std::optional<Split<Frame>> split;
  if (version == 3 && (flags & 0x1F) == 0) split = Frames23(body, flags);
  if (version == 4 && (flags & 0x0F) == 0) split = Frames24(body, flags);
  if (!split) return std::nullopt;

  OldTag old{std::move(split->frames), *length, std::move(split->dropped)};
  const std::size_t bodyEnd = kHeaderLength + body.size();
  if (old.length > bodyEnd) {
    const std::string_view footer = tag.substr(bodyEnd, kHeaderLength);
    if (footer.substr(0, 3) != "3DI" || footer.substr(3, 2) != tag.substr(3, 2)) {
      old.length = bodyEnd;
    }
  }
  // Padding holds zeros; a frame sync there is audio that the header's size
  // takes in, and the tag ends where its frames do.
  const std::size_t framesEnd = kHeaderLength + split->end;
  for (std::size_t at = framesEnd; at + 1 < bodyEnd; ++at) {
    if (Byte(tag, at) == 0xFF && (Byte(tag, at + 1) & 0xE0) == 0xE0) {
      old.length = framesEnd;
      break;
    }
  }
  return old;
}

std::optional<std::vector<Frame>> ReadFrames(std::string_view tag) {
  auto old = ReadTag(tag);
  if (!old) return std::nullopt;
  return std::move(old->frames);
}

std::vector<Frame> OwnFrames(const ID3Tag& tag) {
  std::vector<Frame> frames;
  const auto add = [&](const char* id, std::string prefix, const std::string& value) {
    if (!value.empty()) frames.push_back({id, 0, kUtf8 + std::move(prefix) + value});
  };
  add("TIT2", "", Text(tag.Title));
  add("TPE1", "", Text(tag.Artist));
  add("TALB", "", Text(tag.Album));
  // A recording time begins with a year of four digits; anything else would
  // be read as a different year.
  const std::string year = text::Trim(tag.Year);
  if (year.size() == 4 &&
      std::all_of(year.begin(), year.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    add("TDRC", "", year);
  }
  if (!tag.GenreBlank && tag.Genre >= 0 && static_cast<std::size_t>(tag.Genre) < kGenres.size()) {
    add("TCON", "", std::string(kGenres[static_cast<std::size_t>(tag.Genre)]));
  }
  // Language, then an empty description ended by its zero byte.
  add("COMM", std::string("eng\0", 4), Text(tag.Comment));
  return frames;
}

std::vector<Frame> Replace(std::vector<Frame> own, const std::vector<Frame>& old) {
  for (const Frame& frame : old) {
    const bool ours = frame.id == "TIT2" || frame.id == "TPE1" || frame.id == "TALB" ||
                      frame.id == "TDRC" || frame.id == "TCON" ||
                      (frame.id == "COMM" && WithoutDescription(frame));
    if (!ours && !(frame.flags & kDiscardOnTagChange)) own.push_back(frame);
  }
  return own;
}

std::size_t RenderedLength(const std::vector<Frame>& frames) {
  std::size_t length = kHeaderLength;
  for (const Frame& frame : frames) length += kHeaderLength + frame.data.size();
  return length;
}

std::string Render(const std::vector<Frame>& frames, std::size_t length) {
  std::string tag = std::string("ID3\x04\x00\x00", 6) +
                    SyncsafeBytes(static_cast<std::uint32_t>(length - kHeaderLength));
  tag.reserve(length);
  for (const Frame& frame : frames) {
    tag += frame.id;
    tag += SyncsafeBytes(static_cast<std::uint32_t>(frame.data.size()));
    tag += static_cast<char>(frame.flags >> 8);
    tag += static_cast<char>(frame.flags & 0xFF);
    tag += frame.data;
  }
  tag.resize(length, '\0');
  return tag;
}

}  // namespace zopra::id3::v2
