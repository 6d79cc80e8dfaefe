/*
 * Builds the fixed tips text afresh on each call, as one string for each row. The rows are wrapped
 * by hand: a tip opens with an asterisk, its further rows are indented by four spaces, and an
 * empty string makes a blank row between tips. A longer wording therefore needs its breaks set
 * again. Where a link is joined in, one operand is made a std::string first, because two character
 * arrays cannot be added with +.
 */
#include "dialogs/Tips.h"

#include "dialogs/Links.h"

namespace zopra::dialogs {

std::vector<std::string> TipRows() {
  return {
      " * Don't forget that this program does batch operations, so you can",
      "    select a group of files to encode or decode, take a nap, walk ",
      "    your dog, or cook dinner then check out the final outcomes.",
      "",
      " * You can tag your MP3's as soon as they are created by right-clicking ",
      "    the file in the Encoder panel and selecting its Properties.",
      "",
      " * This program is compatible with the much faster Denial WAV2MP3",
      "    encoder, a powerful 32-bit alternative to the L3ENC program.   ",
      "",
      " * If space is a real problem, the Stereo to Mono feature will cut down",
      "    the space requirement by 50%.",
      "",
      " * The auto-delete system can optionally delete your original WAV data",
      "    once the encoding has finished.  ",
      "",
      " * Use the High-quality mode when possible as the resulting MP3's ",
      "    are often superior to the normally encoded counterparts.",
      "",
      " * If you're having trouble decoding songs in their entirety, make sure",
      "    you have the Search Again option enabled.",
      "",
      "---Plugs---------------------------------------",
      "",
      std::string(" * Visit ") + HomePageLink + " for the latest versions",
      "    of this program and its FAQ.",
      "",
      " * Manage your MP3's with Drovik Tavrin available at",
      std::string("    ") + TavrinPageLink + ".",
      "",
  };
}

}  // namespace zopra::dialogs
