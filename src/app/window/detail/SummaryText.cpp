#include "app/window/detail/SummaryText.h"

#include "app/values/QtValues.h"
#include "core/foundation/AsciiCase.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace velmora {
namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// ASCII only, as Markdown counts them: the C library's classes follow the
// desktop's locale, which the application runs in.
bool wordCharacter(char c) { return asciiLetterOrDigit(c); }
bool punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

std::size_t runLength(std::string_view text, std::size_t at, char c) {
  std::size_t end = at;
  while (end < text.size() && text[end] == c) ++end;
  return end - at;
}

// The starts of the text's backtick runs, by run length, in text order.
std::map<std::size_t, std::vector<std::size_t>> backtickRuns(std::string_view text) {
  std::map<std::size_t, std::vector<std::size_t>> runs;
  for (std::size_t at = text.find('`'); at != std::string_view::npos;) {
    const auto length = runLength(text, at, '`');
    runs[length].push_back(at);
    at = text.find('`', at + length);
  }
  return runs;
}

// Reads one block's text left to right in a single pass, without recursion:
// delimiters wait on stacks for their partner, and the styles they give are
// ranges over the pieces read, summed up at the end. Time and memory stay
// linear in the text (code spans add a logarithm), whatever it holds.
class InlineParser {
public:
  explicit InlineParser(std::string_view text)
      : text_(text), backticks_(backtickRuns(text)), lastParenthesis_(text.rfind(')')) {}

  std::vector<SummaryText::Run> parse() {
    for (std::size_t at = 0; at < text_.size();) {
      const char c = text_[at];
      if (c == '\\' && at + 1 < text_.size() && punctuation(text_[at + 1])) {
        appendPlain(text_.substr(at + 1, 1));
        at += 2;
      } else if (c == '`') {
        at = codeSpan(at);
      } else if (c == '[') {
        brackets_.push_back(pieces_.size());
        pieces_.push_back({"[", Piece::Kind::bracket});
        ++at;
      } else if (c == ']') {
        at = closeBracket(at);
      } else if (c == '*' || c == '_') {
        at = delimiterRun(at);
      } else {
        appendPlain(text_.substr(at, 1));
        ++at;
      }
    }
    return runs();
  }

private:
  struct Piece {
    enum class Kind { plain, code, bracket, delimiter };
    std::string text;
    Kind kind = Kind::plain;
  };
  // A styled stretch of pieces: from `first` up to, not including, `end`.
  struct Range {
    std::size_t first;
    std::size_t end;
  };
  // Openers waiting for a closer, one stack per character and run length.
  static constexpr std::size_t longestRun = 3;
  std::vector<std::size_t>& openers(char c, std::size_t length) {
    return openers_[(c == '*' ? 0 : longestRun) + length - 1];
  }

  void appendPlain(std::string_view text) {
    if (pieces_.size() <= sealed_ || pieces_.back().kind != Piece::Kind::plain)
      pieces_.push_back({"", Piece::Kind::plain});
    pieces_.back().text.append(text);
  }

  // A code span closes at the next run of as many backticks; without one
  // the run stays as written.
  std::size_t codeSpan(std::size_t at) {
    const auto length = runLength(text_, at, '`');
    const auto same = backticks_.find(length);
    if (same != backticks_.end()) {
      const auto& starts = same->second;
      const auto close = std::lower_bound(starts.begin(), starts.end(), at + length);
      if (close != starts.end()) {
        pieces_.push_back({std::string(text_.substr(at + length, *close - at - length)), Piece::Kind::code});
        return *close + length;
      }
    }
    appendPlain(text_.substr(at, length));
    return at + length;
  }

  // "]" directly followed by "(", a destination and ")" makes a link of what
  // its "[" began; the destination is not shown.
  std::size_t closeBracket(std::size_t at) {
    const bool destination = at + 1 < text_.size() && text_[at + 1] == '(' &&
                             lastParenthesis_ != std::string_view::npos && lastParenthesis_ > at + 1;
    if (brackets_.empty() || !destination) {
      if (!brackets_.empty()) brackets_.pop_back();
      appendPlain("]");
      return at + 1;
    }
    const auto opener = brackets_.back();
    brackets_.pop_back();
    pieces_[opener].text.clear();
    links_.push_back({opener + 1, pieces_.size()});
    sealed_ = pieces_.size();
    dropOpenersAfter(opener);
    // The scan stops at the first ")", and the text up to it is passed over.
    return text_.find(')', at + 2) + 1;
  }

  // `*a*`, `**a**`, `***a***` and the same with underscores, which do not
  // open or close inside a word; a closer takes the nearest opener of the
  // same run within the same link.
  std::size_t delimiterRun(std::size_t at) {
    const char c = text_[at];
    const auto length = runLength(text_, at, c);
    const auto after = at + length;
    pieces_.push_back({std::string(text_.substr(at, length)), Piece::Kind::delimiter});
    if (length > longestRun) return after;
    const bool canClose = at > 0 && !space(text_[at - 1]) &&
                          (c == '*' || after >= text_.size() || !wordCharacter(text_[after]));
    const bool canOpen = after < text_.size() && !space(text_[after]) &&
                         (c == '*' || at == 0 || !wordCharacter(text_[at - 1]));
    if (canClose && close(c, length)) return after;
    if (canOpen) openers(c, length).push_back(pieces_.size() - 1);
    return after;
  }

  bool close(char c, std::size_t length) {
    auto& waiting = openers(c, length);
    const std::size_t scope = brackets_.empty() ? 0 : brackets_.back() + 1;
    const auto closer = pieces_.size() - 1;
    if (waiting.empty() || waiting.back() < scope || waiting.back() + 1 == closer) return false;
    const auto opener = waiting.back();
    pieces_[opener].text.clear();
    pieces_[closer].text.clear();
    if (length >= 2) strong_.push_back({opener + 1, closer});
    if (length != 2) emphasis_.push_back({opener + 1, closer});
    dropOpenersAfter(opener);
    waiting.pop_back();
    return true;
  }

  // Openers between a pair can no longer pair with anything after it.
  void dropOpenersAfter(std::size_t piece) {
    for (auto& waiting : openers_)
      while (!waiting.empty() && waiting.back() > piece) waiting.pop_back();
  }

  // How many ranges cover each piece.
  std::vector<int> coverage(const std::vector<Range>& ranges) const {
    std::vector<int> count(pieces_.size() + 1, 0);
    for (const auto& range : ranges) {
      ++count[range.first];
      --count[range.end];
    }
    for (std::size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
    return count;
  }

  std::vector<SummaryText::Run> runs() const {
    const auto strong = coverage(strong_), emphasis = coverage(emphasis_), link = coverage(links_);
    std::vector<SummaryText::Run> out;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (pieces_[i].text.empty()) continue;
      SummaryText::Run style{
          {}, strong[i] > 0, emphasis[i] > 0, pieces_[i].kind == Piece::Kind::code, link[i] > 0};
      if (!out.empty() && out.back().strong == style.strong && out.back().emphasis == style.emphasis &&
          out.back().code == style.code && out.back().link == style.link) {
        out.back().text.append(pieces_[i].text);
        continue;
      }
      style.text = pieces_[i].text;
      out.push_back(std::move(style));
    }
    return out;
  }

  std::string_view text_;
  std::map<std::size_t, std::vector<std::size_t>> backticks_;
  std::size_t lastParenthesis_;
  std::vector<Piece> pieces_;
  // Pieces before this one end a link and take no more text.
  std::size_t sealed_ = 0;
  std::vector<std::size_t> brackets_;
  std::array<std::vector<std::size_t>, 2 * longestRun> openers_;
  std::vector<Range> strong_, emphasis_, links_;
};

QString escaped(std::string_view text) { return qtText(text).toHtmlEscaped(); }

QString sized(double pixels) { return QStringLiteral("font-size:%1px").arg(pixels); }

QString span(const QString& css, const QString& content) {
  return QStringLiteral("<span style=\"%1\">%2</span>").arg(css, content);
}

QString inlineHtml(const std::string& text, const QVariantMap& style) {
  QString html;
  for (const auto& run : SummaryText::runs(text)) {
    QString part = escaped(run.text);
    if (run.code) part = QStringLiteral("<code>%1</code>").arg(part);
    if (run.emphasis) part = QStringLiteral("<i>%1</i>").arg(part);
    if (run.strong) part = QStringLiteral("<b>%1</b>").arg(part);
    if (run.link)
      part = span(QStringLiteral("text-decoration:underline; color:%1")
                      .arg(style.value("link").value<QColor>().name()),
                  part);
    html += part;
  }
  return html;
}

// The break before a block: a plain line break between items, else an
// empty line of the gap's height.
QString separator(const QString& kind, const QString& previous, const QVariantMap& style) {
  if (kind == "item" && previous == "item") return QStringLiteral("<br>");
  const auto gap = style.value(kind == "heading" ? "headingGap" : "blockGap").toDouble();
  return QStringLiteral("<br>") + span(sized(gap), QStringLiteral("<br>"));
}

QString styledBlock(const QVariantMap& block, const QVariantMap& style) {
  const auto kind = block.value("kind").toString();
  const auto text = block.value("text").toString().toStdString();
  if (kind == "heading") {
    const auto level = std::clamp(block.value("level").toInt(), 1, 3);
    const auto size = style.value(QStringLiteral("heading%1").arg(level)).toDouble();
    return span(sized(size) + QStringLiteral("; font-weight:600"), inlineHtml(text, style));
  }
  const auto body = span(sized(style.value("body").toDouble()), inlineHtml(text, style));
  if (kind != "item") return body;
  const auto number = block.value("number");
  const auto marker = number.isNull() ? QStringLiteral("\u2022") : QString::number(number.toLongLong()) + ".";
  const auto indent = QString(block.value("level").toInt() == 0 ? 2 : 6, ' ');
  const auto prefix = span(sized(style.value("body").toDouble()) +
                               QStringLiteral("; color:%1").arg(style.value("marker").value<QColor>().name()),
                           escaped((indent + marker + " ").toStdString()));
  return prefix + body;
}

} // namespace

std::vector<SummaryText::Run> SummaryText::runs(std::string_view text) { return InlineParser(text).parse(); }

QString SummaryText::blockHtml(const QVariantList& blocks, int index, const QVariantMap& style) {
  if (index < 0 || index >= blocks.size()) return {};
  const auto block = blocks.at(index).toMap();
  QString html = QStringLiteral("<div style=\"white-space:pre-wrap\">");
  if (index > 0)
    html += separator(block.value("kind").toString(), blocks.at(index - 1).toMap().value("kind").toString(),
                      style);
  return html + styledBlock(block, style) + QStringLiteral("</div>");
}

} // namespace velmora
