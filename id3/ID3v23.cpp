// Frames carried between the layouts of versions 2.3 and 2.4.

#include <algorithm>
#include <array>

#include "id3/Bytes.h"
#include "id3/FrameText.h"
#include "id3/ID3v2.h"

namespace zopra::id3::v2 {
namespace {

namespace ft = frametext;
using bytes::BigEndian;
using bytes::SyncsafeBytes;

// A 2.3 frame in the layout of 2.4: status flags one bit lower, and the
// bytes its format flags add (decompressed size, method, group) in 2.4's
// order (group, method, data length).
std::optional<Frame> Reheaded(const Frame& raw) {
  const unsigned status = raw.flags >> 8;
  const unsigned format = raw.flags & 0xFF;
  // The low five bits of either byte are flags this converter has no meaning for. They might add
  // bytes whose place is unknown, so the frame is given up rather than misread.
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
    // 2.4 writes this size as four syncsafe bytes of seven bits each, so 28 bits is the limit. A
    // larger size has no form there.
    if (fullSize >= std::uint32_t{1} << 28) return std::nullopt;
    at += 4;
  }
  // The index moves on just for a byte whose flag is set, so these two statements must keep 2.3's
  // order: method first, then group.
  const std::string method = encrypted ? raw.data.substr(at++, 1) : "";
  const std::string group = grouped ? raw.data.substr(at++, 1) : "";

  // The shift by 7 takes the status byte back up to the high byte and one bit down: 0x8000 gives
  // status 0x80, which becomes 0x4000, kDiscardOnTagChange.
  Frame frame{raw.id, static_cast<std::uint16_t>((status & 0xE0) << 7), {}};
  if (grouped) frame.flags |= kGrouped;
  if (encrypted) frame.flags |= kEncrypted;
  // The decompressed size becomes 2.4's data length, so a compressed frame gets both flags. To23
  // refuses a compressed frame that lacks the second.
  if (compressed) frame.flags |= kCompressed | kDataLength;
  // The size changes its coding as well as its place: 300 is read from 00 00 01 2C and written as
  // 00 00 02 2C.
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
  // The view returned here points into the caller's string, which must outlive it.
  return id;
}

constexpr std::array<std::string_view, 15> kOnly24 = {"TDEN", "TDRL", "TDTG", "TMCL", "TMOO",
                                                      "TPRO", "TSOA", "TSOP", "TSOT", "TSST",
                                                      "ASPI", "EQU2", "RVA2", "SEEK", "SIGN"};

// Frames whose data begins with a text encoding byte.
bool HasEncoding(std::string_view id) {
  // Reads the first character, so the ID must not be empty. IPLS is listed because To23 has
  // renamed TIPL by the time it asks.
  return (id[0] == 'T' || id == "IPLS" || id == "COMM" || id == "USLT" || id == "APIC" ||
          id == "WXXX" || id == "GEOB" || id == "SYLT" || id == "USER" || id == "OWNE" ||
          id == "COMR");
}

// Texts joined as 2.3 holds a list: by "/".
std::string Joined(const std::vector<std::string>& texts, std::size_t from = 0) {
  std::string joined;
  for (std::size_t i = from; i < texts.size(); ++i) {
    // Skipping empty texts avoids doubled or trailing slashes: "A", "" and "B" give "A/B".
    if (texts[i].empty()) continue;
    if (!joined.empty()) joined += "/";
    joined += texts[i];
  }
  return joined;
}

// A frame's content (after its encoding byte) written again in 2.3's
// encodings; nullopt when its layout is not one this converter knows and
// its encoding is not one 2.3 has.
std::optional<std::string> Reencoded(std::string_view id, std::string_view content) {
  if (content.empty()) return std::nullopt;
  const char from = content[0];
  std::string_view rest = content.substr(1);
  const auto decode = [from](std::string_view bytes) {
    // Text that cannot be decoded counts as an empty list, so the frame is still written, with an
    // empty text in that place.
    return ft::Decode(bytes, from).value_or(std::vector<std::string>{});
  };
  if (from < ft::kLatin1 || from > ft::kUtf8) return std::nullopt;
  // Description and texts in one encoding, the rest as it was.
  const auto write = [](const std::string& head, const std::vector<std::string>& texts,
                        const std::string& tail) {
    // A frame has a single encoding byte, so the choice is made over all its texts together. The
    // callers read the choice back from the first byte of the result.
    const char to = ft::Latin1OrUtf16(texts);
    std::string out(1, to);
    out += head;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      out += ft::Encode(texts[i], to);
      // Terminators go between texts and not after the last one. Layouts where something follows,
      // or where the last text must be ended too, add their own.
      if (i + 1 < texts.size()) out += ft::Terminator(to);
    }
    return out + tail;
  };
  const auto descriptionEnd = [from](std::string_view bytes) {
    return ft::FirstStringEnd(bytes, from);
  };
  if (id == "TXXX") {
    // TXXX has to be handled before the general text case below, which would join its description
    // to its value with a slash.
    const std::size_t end = descriptionEnd(rest);
    const auto description = decode(rest.substr(0, end));
    return write("", {description.empty() ? "" : description[0], Joined(decode(rest.substr(end)))},
                 "");
  }
  if (id[0] == 'T') return write("", {Joined(decode(rest))}, "");
  // Pairs of texts (role and name), each ended by its terminator.
  if (id == "IPLS") {
    std::vector<std::string> pairs = decode(rest);
    std::string out = write("", pairs, "");
    return out + std::string(ft::Terminator(out[0]));
  }
  if (id == "COMM" || id == "USLT") {
    // The language is three plain bytes outside the encoded text. It is passed as the head, so it
    // lands between the encoding byte and the description.
    if (rest.size() < 3) return std::nullopt;
    const std::string language(rest.substr(0, 3));
    rest.remove_prefix(3);
    const std::size_t end = descriptionEnd(rest);
    const auto description = decode(rest.substr(0, end));
    return write(language,
                 {description.empty() ? "" : description[0], Joined(decode(rest.substr(end)))}, "");
  }
  if (id == "APIC") {
    const std::size_t mimeEnd = rest.find('\0');
    // The picture type byte must follow the MIME type's zero, hence the two bytes beyond its end.
    if (mimeEnd == std::string_view::npos || mimeEnd + 2 > rest.size()) return std::nullopt;
    const std::string head(rest.substr(0, mimeEnd + 2));  // MIME, its zero, picture type
    rest.remove_prefix(mimeEnd + 2);
    const std::size_t end = descriptionEnd(rest);
    const auto description = decode(rest.substr(0, end));
    std::string out = write(head, {description.empty() ? "" : description[0]}, "");
    // The terminator is made anew because its width follows the new encoding: one zero byte after
    // UTF-8 becomes two when the description turns into UTF-16. The picture's bytes follow
    // unchanged.
    return out + std::string(ft::Terminator(out[0])) + std::string(rest.substr(end));
  }
  if (id == "WXXX") {
    const std::size_t end = descriptionEnd(rest);
    const auto description = decode(rest.substr(0, end));
    std::string out = write("", {description.empty() ? "" : description[0]}, "");
    // The address after the description is not covered by the encoding byte, so it is copied as it
    // stands.
    return out + std::string(ft::Terminator(out[0])) + std::string(rest.substr(end));
  }
  // The remaining frames with an encoding byte, such as GEOB or SYLT, are not taken apart. They
  // pass whole if 2.3 already has their encoding.
  if (from == ft::kLatin1 || from == ft::kUtf16) return std::string(content);
  return std::nullopt;
}

// |count| digits at |at|, or "" when there are not.
std::string Digits(std::string_view text, std::size_t at, std::size_t count) {
  if (text.size() < at + count) return {};
  const std::string_view digits = text.substr(at, count);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })
             ? std::string(digits)
             : "";
}

// A 2.4 timestamp (yyyy-MM-ddTHH:mm:ss, cut anywhere after the year) as the
// 2.3 frames that hold its pieces.
std::vector<Frame> DateFrames(const std::string& stamp, std::uint16_t flags, bool original) {
  const std::string year = Digits(stamp, 0, 4);
  if (year.empty()) return {};
  const auto latin = [flags](const char* id, const std::string& value) {
    // Digits fit ISO-8859-1, so no choice of encoding is needed. The flags are the status flags
    // already in 2.3's layout.
    return Frame{id, flags, std::string(1, ft::kLatin1) + value};
  };
  if (original) return {latin("TORY", year)};
  std::vector<Frame> frames{latin("TYER", year)};
  // A piece counts only with its separator in front. "2004-03-15T18:30" gives TYER 2004, TDAT 1503
  // (day before month) and TIME 1830, while "2004-03" gives TYER alone.
  const std::string month = stamp.size() > 4 && stamp[4] == '-' ? Digits(stamp, 5, 2) : "";
  const std::string day = stamp.size() > 7 && stamp[7] == '-' ? Digits(stamp, 8, 2) : "";
  if (month.empty() || day.empty()) return frames;
  frames.push_back(latin("TDAT", day + month));
  const std::string hour = stamp.size() > 10 && stamp[10] == 'T' ? Digits(stamp, 11, 2) : "";
  const std::string minute = stamp.size() > 13 && stamp[13] == ':' ? Digits(stamp, 14, 2) : "";
  // TIME needs both hour and minute, and is reached only when there is a full date. Seconds have
  // no place in it and are lost.
  if (!hour.empty() && !minute.empty()) frames.push_back(latin("TIME", hour + minute));
  return frames;
}

}  // namespace

std::vector<Frame> To24(const std::vector<Frame>& frames23) {
  std::vector<Frame> frames;
  for (const Frame& raw : frames23) {
    const std::string_view id = SuccessorId(raw.id);
    if (id.empty() || raw.data.empty()) continue;
    if (auto frame = Reheaded(raw)) {
      // Reheaded copies the old ID, so the successor's is set afterwards.
      frame->id = std::string(id);
      frames.push_back(std::move(*frame));
    }
  }
  return frames;
}

std::vector<Frame> ReadableFrames(const OldTag& tag) {
  if (tag.version != 3) return tag.frames;
  std::vector<Frame> frames = To24(tag.frames);
  for (const Frame& raw : tag.frames) {
    // To24 has dropped these three, so adding them here repeats none. They come after all the
    // other frames, whatever their place in the tag.
    if (raw.id != "TYER" && raw.id != "TDAT" && raw.id != "TIME") continue;
    if (auto frame = Reheaded(raw)) frames.push_back(std::move(*frame));
  }
  return frames;
}

std::vector<Frame> To23(const std::vector<Frame>& frames24) {
  std::vector<Frame> frames;
  for (const Frame& frame : frames24) {
    if (std::find(kOnly24.begin(), kOnly24.end(), frame.id) != kOnly24.end()) continue;
    const bool grouped = frame.flags & kGrouped;
    const bool encrypted = frame.flags & kEncrypted;
    const bool compressed = frame.flags & kCompressed;
    const bool dataLength = frame.flags & kDataLength;
    const std::size_t extra = (grouped ? 1 : 0) + (encrypted ? 1 : 0) + (dataLength ? 4 : 0);
    // 2.3 must state the decompressed size of a compressed frame, and the data length is its
    // source here.
    if ((compressed && !dataLength) || frame.data.size() < extra) continue;
    std::size_t at = 0;
    const std::string group = grouped ? frame.data.substr(at++, 1) : "";
    const std::string method = encrypted ? frame.data.substr(at++, 1) : "";
    std::string size;
    if (dataLength) {
      // An uncompressed frame may have a data length too. 2.3 has no field for it, so its four
      // bytes are stepped over and not written.
      if (compressed) size = bytes::BigEndianBytes(bytes::Syncsafe(frame.data, at).value_or(0));
      at += 4;
    }
    std::string_view content = std::string_view(frame.data).substr(at);

    // The reverse of the shift in Reheaded: 0x4000 becomes 0x8000 again.
    const auto status = static_cast<std::uint16_t>((frame.flags & 0x7000) << 1);
    std::string id = frame.id == "TIPL" ? "IPLS" : frame.id;
    if (frame.id == "TDRC" || frame.id == "TDOR") {
      if (compressed || encrypted || content.empty()) continue;
      const auto stamp = ft::Decode(content.substr(1), content[0]);
      if (!stamp || stamp->empty()) continue;
      // Just the first timestamp of a list is used. The new frames take the status flags without
      // the group flag, since their data has no group byte.
      for (Frame& date : DateFrames((*stamp)[0], status, frame.id == "TDOR")) {
        frames.push_back(std::move(date));
      }
      continue;
    }
    std::string data;
    if (HasEncoding(id)) {
      // The encoding byte lies inside the compressed or encrypted data, so the text cannot be
      // converted. Frames without such a byte are copied below even in that state.
      if (compressed || encrypted) continue;
      const auto reencoded = Reencoded(id, content);
      if (!reencoded) continue;
      data = *reencoded;
    } else {
      data = std::string(content);
    }
    std::uint16_t flags = status;
    if (compressed) flags |= kCompressed23;
    if (encrypted) flags |= kEncrypted23;
    if (grouped) flags |= kGrouped23;
    // The added bytes go back in 2.3's order, size, method, group, which is the reverse of how
    // they were read.
    frames.push_back({id, flags, size + method + group + data});
  }
  return frames;
}

}  // namespace zopra::id3::v2
