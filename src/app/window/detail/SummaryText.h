#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A summary's blocks as styled texts for read-only rich-text views. The
// markup comes only from this type: the blocks' inline Markdown (strong and
// plain emphasis, code spans, links) is parsed into runs here, and every
// character of the summary is escaped, so nothing of the summary is read as
// markup by the view.
class SummaryText {
public:
  // One stretch of text with one style.
  struct Run {
    std::string text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool link = false;
    bool operator==(const Run&) const = default;
  };

  // The inline Markdown of one block's text; delimiters without a partner
  // stay as they are, and white space is kept.
  static std::vector<Run> runs(std::string_view text);

  // Block `index` of `blocks` as a text of its own, with the gap that parts
  // it from the block before, so that the blocks' texts in order read as the
  // whole summary. `blocks` as the detail gives them ({kind, level, number,
  // text}); `style`: the pixel sizes body, heading1, heading2, heading3,
  // headingGap and blockGap, and the colours marker and link.
  static QString blockHtml(const QVariantList& blocks, int index, const QVariantMap& style);
};

} // namespace velmora
