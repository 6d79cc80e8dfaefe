// The tags of a source as FFmpeg gives them: Vorbis comments, MP4 atoms,
// APEv2 items, RIFF INFO and ID3v2 frames all reach one dictionary per file
// and per stream, under keys that vary by kind; pictures reach streams of
// their own.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/SourceTags.h"
#include "tools/ffmpeg/FfmpegDecoder.h"

namespace zopra::source {
namespace {

using zopra::id3::CarriedTags;

// The first of KEYS that the stream's dictionary or the file's has.
std::string Value(const AVDictionary* streamTags, const AVDictionary* fileTags,
                  std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    for (const AVDictionary* tags : {streamTags, fileTags}) {
      const AVDictionaryEntry* entry = av_dict_get(tags, key, nullptr, 0);
      if (entry != nullptr && entry->value != nullptr) {
        std::string value = Trimmed(entry->value);
        if (!value.empty()) return value;
      }
    }
  }
  return {};
}

// The attached picture to carry: the front cover where the file says which
// picture is, else the first, of a kind an ID3v2 tag may name.
void ReadCover(const AVFormatContext* demuxer, CarriedTags* tags) {
  bool front = false;
  for (unsigned i = 0; i < demuxer->nb_streams && !front; ++i) {
    const AVStream* stream = demuxer->streams[i];
    if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || stream->attached_pic.size <= 0)
      continue;
    std::string bytes(reinterpret_cast<const char*>(stream->attached_pic.data),
                      static_cast<size_t>(stream->attached_pic.size));
    const std::string mime = PictureKind(bytes);
    if (mime.empty()) continue;
    const AVDictionaryEntry* type = av_dict_get(stream->metadata, "comment", nullptr, 0);
    front = type != nullptr && std::strcmp(type->value, "Cover (front)") == 0;
    if (front || tags->cover.empty()) {
      tags->coverMime = mime;
      tags->cover = std::move(bytes);
    }
  }
}

}  // namespace

CarriedTags FfmpegDecoder::Tags() const {
  const AVDictionary* file = demuxer->metadata;
  const AVDictionary* stream = this->stream->metadata;
  CarriedTags tags = NamedTags([file, stream](std::initializer_list<const char*> keys) {
    return Value(stream, file, keys);
  });
  ReadCover(demuxer, &tags);
  return tags;
}

}  // namespace zopra::source
