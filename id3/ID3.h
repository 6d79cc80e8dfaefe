#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "id3/Carried.h"

// Tag data of the ID3 module: the tag string a WAV file's tag waits in, the
// field block that carries it to tag mode, the genre table and the ID3v1
// block that WriteTag places at the end of an MP3 file. Text is UTF-8;
// widths count characters.
namespace zopra::id3 {

inline constexpr int kTagStringLength = 154;
inline constexpr int kBlankEntryLength = 125;
inline constexpr int kFieldBlockLength = 127;
inline constexpr int kTagBlockLength = 128;

// One tag as tag mode hands it to WriteTag. The texts may have any length.
struct ID3Tag {
  std::string Path;
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Comment;
  std::int16_t Genre = 0;
  std::string Year;
  // The genre text of the field block was blank: Genre is 0 for the ID3v1
  // block, and the ID3v2 tag gets no genre.
  bool GenreBlank = false;
};

// The ID3v1 genre names; a name's genre number is its index.
// clang-format off
inline constexpr std::array<std::string_view, 124> kGenres = {
    "Blues",             "Classic Rock",      "Country",           "Dance",
    "Disco",             "Funk",              "Grunge",            "Hip-Hop",
    "Jazz",              "Metal",             "New Age",           "Oldies",
    "Other",             "Pop",               "R&B",               "Rap",
    "Reggae",            "Rock",              "Techno",            "Industrial",
    "Alternative",       "Ska",               "Death Metal",       "Pranks",
    "Soundtrack",        "Euro-Techno",       "Ambient",           "Trip-Hop",
    "Vocal",             "Jazz+Funk",         "Fusion",            "Trance",
    "Classical",         "Instrumental",      "Acid",              "House",
    "Game",              "Sound Clip",        "Gospel",            "Noise",
    "AlternRock",        "Bass",              "Soul",              "Punk",
    "Space",             "Meditative",        "Instrumental Pop",  "Instrumental Rock",
    "Ethnic",            "Gothic",            "Darkwave",          "Techno-Industrial",
    "Electronic",        "Pop-Folk",          "Eurodance",         "Dream",
    "Southern Rock",     "Comedy",            "Cult",              "Gangsta",
    "Top 40",            "Christian Rap",     "Pop/Funk",          "Jungle",
    "Native American",   "Cabaret",           "New Wave",          "Psychedelic",
    "Rave",              "Showtunes",         "Trailer",           "Lo-Fi",
    "Tribal",            "Acid Punk",         "Acid Jazz",         "Polka",
    "Retro",             "Musical",           "Rock & Roll",       "Hard Rock",
    "Folk",              "Folk-Rock",         "National Folk",     "Swing",
    "Fast-Fusion",       "Bebob",             "Latin",             "Revival",
    "Celtic",            "Bluegrass",         "Avantgarde",        "Gothic Rock",
    "Progressive Rock",  "Psychedelic Rock",  "Symphonic Rock",    "Slow Rock",
    "Big Band",          "Chorus",            "Easy Listening",    "Acoustic",
    "Humour",            "Speech",            "Chanson",           "Opera",
    "Chamber Music",     "Sonata",            "Symphony",          "Booty Bass",
    "Primus",            "Porn Groove",       "Satire",            "Slow Jam",
    "Club",              "Tango",             "Samba",             "Folklore",
    "Ballad",            "Power Ballad",      "Rhythmic Soul",     "Freestyle",
    "Duet",              "Punk Rock",         "Drum Solo",         "Acapella"
};
// clang-format on

// Appends the genre names in genre-number order, one AddItem per name. A
// control sorted by GenreLess shows them in the dialog's alphabetical order.
template <typename ListControl>
void FillGenres(ListControl& list) {
  for (const std::string_view name : kGenres) list.AddItem(std::string(name));
}

// The dialog's genre order: regardless of case, hyphens ignored, a space or
// other punctuation before digits and letters.
bool GenreLess(const std::string& a, const std::string& b);

// Exact, case-sensitive lookups; callers trim first.
std::int16_t GenreNumber(std::string_view name);  // -1 for a name not in the table
std::int16_t GenreIndex(std::string_view name);   // 107, "Sound Clip", for one not in it
// The genre number of a name in the table regardless of case; -1 otherwise.
std::int16_t GenreNumberAnyCase(std::string_view name);

// The six fields of a tag string as stored, padding included. A field beyond
// the end of a shorter entry holds what is there, possibly nothing.
struct TagFields {
  std::string title;
  std::string artist;
  std::string album;
  std::string year;
  std::string genre;  // the genre's name
  std::string comment;
};

// Each field cut or padded to its width (30, 30, 30, 4, 30, 30): 154 characters.
std::string MakeTagString(const TagFields& fields);
TagFields SplitTagString(std::string_view entry);
// What the pending-tag list holds for a file without tag data: 125 spaces.
std::string BlankEntry();

// Whether an entry carries a title, artist or album that is not blank; year,
// genre and comment alone do not make a file worth tagging.
bool HasTagData(std::string_view entry);
// The 127-character block of the tag-mode line: the stored fields unchanged
// and the genre name turned into its number, 3 characters wide. Fields
// missing from a short entry come out as spaces.
std::string FieldBlock(std::string_view tagString);

// The five text fields as the block carries them from offset 3: title,
// artist, album, year and comment cut or padded to 30, 30, 30, 4 and 30
// characters, one Windows-1252 byte each ('?' outside it): 124 bytes.
std::string TagTextBytes(const ID3Tag& tag);
// The genre byte of a new block: a value outside 0..255 becomes 0.
std::uint8_t AppendedGenreByte(std::int16_t genre);
// The genre byte written over an existing block's: -1 becomes 0, and a value
// outside -1..255 cannot be written.
std::optional<std::uint8_t> ReplacedGenreByte(std::int16_t genre);
// A complete new block: "TAG", the text fields and the genre byte.
std::string TagBlock(const ID3Tag& tag);

// Writes |tag| into the MP3 file at tag.Path: over the block the file ends
// with when its last 128 bytes begin with exactly "TAG", appended otherwise.
// False when the file cannot be opened, read or written, is shorter than 129
// bytes, is not a regular file or is marked read-only, and when a replaced
// block's genre cannot be written (the text fields then are). Nothing is made
// at a path that names nothing.
//
// With |id3v2|, a file that begins with an ID3v2.3 or 2.4 tag or with an
// MPEG audio frame also gets an ID3v2 tag at its start (id3/ID3v2.h), 2.4
// unless a 2.3 tag is there: in place when the tag there has room, else by writing the whole file
// anew beside it and renaming it over the old one. The ID3v1 block is the same either way. False as
// well when the ID3v2 tag could not be written; the ID3v1 block then still is.
bool WriteTag(const ID3Tag& tag, bool id3v2 = true);
// WriteTag, giving "" where it gives true, else why not in plain words, such
// as "no such file", "it is read-only" or "its ID3v2 tag could not be
// written: the disk is full".
std::string WriteTagProblem(const ID3Tag& tag, bool id3v2 = true);

// How WriteTag writes the ID3v2 tag and what it does with blank fields.
struct TagOptions {
  // The version of a new tag and the one a 2.4 tag becomes; a 2.3 tag stays
  // 2.3 (v2::WriteVersion). None: the ID3v1 block alone.
  TagVersion version = TagVersion::V24;
  // A blank field keeps the value the file carries (a job's MP3, tagged by
  // its encoder adapter), in both tags, instead of clearing it.
  bool merge = false;
  // Where the tagged file goes once its tags are written, in place of a
  // file of that name (not of a folder); "" leaves it where it is.
  std::string target;
};
bool WriteTag(const ID3Tag& tag, const TagOptions& options);
std::string WriteTagProblem(const ID3Tag& tag, const TagOptions& options);

}  // namespace zopra::id3
