#pragma once

// The program's outward links. They stay on reserved example domains until
// real addresses exist.
namespace zopra::dialogs {

inline constexpr char HomePageLink[] = "https://zopra.example.org/";
inline constexpr char TavrinPageLink[] = "https://tavrin.example.org/";
inline constexpr char AuthorMailLink[] = "mailto:support@zopra.example.org";
inline constexpr char EncoderMakerMailLink[] = "mailto:layer3@audio.example.net";
inline constexpr char EncoderMakerWebLink[] = "https://audio.example.net/layer3/";

}  // namespace zopra::dialogs
