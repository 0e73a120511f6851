#include "app/window/detail/SummaryText.h"

#include "app/QtValues.h"

#include <QColor>

#include <cctype>
#include <optional>

namespace velmora {
namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool wordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool punctuation(char c) { return std::ispunct(static_cast<unsigned char>(c)) != 0; }

std::size_t runLength(std::string_view text, std::size_t at, char c) {
  std::size_t end = at;
  while (end < text.size() && text[end] == c) ++end;
  return end - at;
}

// Reads one block's text left to right into runs of one style each.
class InlineParser {
public:
  explicit InlineParser(std::vector<SummaryText::Run>& out) : out_(out) {}

  void parse(std::string_view text, const SummaryText::Run& style) {
    std::string plain;
    const auto flush = [&] {
      if (plain.empty()) return;
      append(style, plain);
      plain.clear();
    };
    for (std::size_t at = 0; at < text.size();) {
      const char c = text[at];
      if (c == '\\' && at + 1 < text.size() && punctuation(text[at + 1])) {
        plain += text[at + 1];
        at += 2;
      } else if (const auto end = c == '`' ? codeSpan(text, at, style, flush) : std::nullopt) {
        at = *end;
      } else if (const auto end = c == '[' ? link(text, at, style, flush) : std::nullopt) {
        at = *end;
      } else if (const auto end = c == '*' || c == '_' ? emphasis(text, at, style, flush) : std::nullopt) {
        at = *end;
      } else {
        const auto length = c == '`' || c == '*' || c == '_' ? runLength(text, at, c) : 1;
        plain.append(text.substr(at, length));
        at += length;
      }
    }
    flush();
  }

private:
  // Neighbours of one style make one run.
  void append(const SummaryText::Run& style, std::string_view text) {
    if (!out_.empty()) {
      const auto& last = out_.back();
      if (last.strong == style.strong && last.emphasis == style.emphasis && last.code == style.code &&
          last.link == style.link)
        return void(out_.back().text.append(text));
    }
    auto run = style;
    run.text = std::string(text);
    out_.push_back(std::move(run));
  }

  template <typename Flush>
  std::optional<std::size_t> codeSpan(std::string_view text, std::size_t at, const SummaryText::Run& style,
                                      const Flush& flush) {
    const auto length = runLength(text, at, '`');
    for (auto close = text.find('`', at + length); close != std::string_view::npos;) {
      const auto closing = runLength(text, close, '`');
      if (closing == length) {
        flush();
        auto code = style;
        code.code = true;
        append(code, text.substr(at + length, close - at - length));
        return close + closing;
      }
      close = text.find('`', close + closing);
    }
    return std::nullopt;
  }

  template <typename Flush>
  std::optional<std::size_t> link(std::string_view text, std::size_t at, const SummaryText::Run& style,
                                  const Flush& flush) {
    int depth = 0;
    for (auto close = at; close < text.size(); ++close) {
      if (text[close] == '\\')
        ++close;
      else if (text[close] == '[')
        ++depth;
      else if (text[close] == ']' && --depth == 0) {
        if (close + 1 >= text.size() || text[close + 1] != '(') return std::nullopt;
        const auto end = text.find(')', close + 2);
        if (end == std::string_view::npos) return std::nullopt;
        flush();
        auto linked = style;
        linked.link = true;
        parse(text.substr(at + 1, close - at - 1), linked);
        return end + 1;
      }
    }
    return std::nullopt;
  }

  // `*a*`, `**a**`, `***a***` and the same with underscores, which do not
  // open or close inside a word.
  template <typename Flush>
  std::optional<std::size_t> emphasis(std::string_view text, std::size_t at, const SummaryText::Run& style,
                                      const Flush& flush) {
    const char c = text[at];
    const auto length = runLength(text, at, c);
    const auto inner = at + length;
    if (length > 3 || inner >= text.size() || space(text[inner])) return std::nullopt;
    if (c == '_' && at > 0 && wordCharacter(text[at - 1])) return std::nullopt;
    for (auto close = text.find(c, inner); close != std::string_view::npos;) {
      const auto closing = runLength(text, close, c);
      const auto after = close + closing;
      const bool flanking =
          !space(text[close - 1]) && (c == '*' || after >= text.size() || !wordCharacter(text[after]));
      if (closing == length && close > inner && flanking) {
        flush();
        auto styled = style;
        styled.strong = styled.strong || length >= 2;
        styled.emphasis = styled.emphasis || length != 2;
        parse(text.substr(inner, close - inner), styled);
        return after;
      }
      close = text.find(c, after);
    }
    return std::nullopt;
  }

  std::vector<SummaryText::Run>& out_;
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

QString blockHtml(const QVariantMap& block, const QVariantMap& style) {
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

std::vector<SummaryText::Run> SummaryText::runs(std::string_view text) {
  std::vector<Run> out;
  InlineParser(out).parse(text, Run{});
  return out;
}

QString SummaryText::html(const QVariantList& blocks, const QVariantMap& style) {
  QString html = QStringLiteral("<div style=\"white-space:pre-wrap\">");
  QString previous;
  for (const auto& value : blocks) {
    const auto block = value.toMap();
    const auto kind = block.value("kind").toString();
    if (!previous.isEmpty()) html += separator(kind, previous, style);
    html += blockHtml(block, style);
    previous = kind;
  }
  return html + QStringLiteral("</div>");
}

} // namespace velmora
