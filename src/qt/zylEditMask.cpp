#include "qt/zylEditMask.h"

#include <QStringList>

namespace {
// Characters with a meaning in a QLineEdit input mask: as literals they are escaped.
bool QtMeta(QChar c) {
  return QStringLiteral("AaNnXx90Dd#HhBb><!\\[]{};").contains(c);
}

void AddLiteral(TzylEditMask& m, QChar c) {
  if (QtMeta(c)) m.InputMask += '\\';
  m.InputMask += c;
  m.Literal.push_back(true);
}

void AddSlot(TzylEditMask& m, char qt) {
  m.InputMask += QChar(qt);
  m.Literal.push_back(false);
}
}  // namespace

TzylEditMask zylParseEditMask(const std::string& text) {
  TzylEditMask m;
  if (text.empty()) return m;
  QString all = QString::fromStdString(text);
  // The body ends at the first ';' that is not escaped.
  qsizetype end = 0;
  while (end < all.size() && all[end] != ';') end += all[end] == '\\' ? 2 : 1;
  QString body = all.left(end);
  QStringList rest = all.mid(end + 1).split(';');
  if (end < all.size() && !rest.isEmpty() && rest[0] == "0") m.SaveLiterals = false;
  if (end < all.size() && rest.size() > 1 && !rest[1].isEmpty()) m.Blank = rest[1][0];
  for (qsizetype i = 0; i < body.size(); ++i) {
    QChar c = body[i];
    switch (c.unicode()) {
      case '0': AddSlot(m, '9'); break;
      case '9': AddSlot(m, '0'); break;
      case '#': AddSlot(m, '#'); break;
      case 'L': AddSlot(m, 'A'); break;
      case 'l': AddSlot(m, 'a'); break;
      case 'A': AddSlot(m, 'N'); break;
      case 'a': AddSlot(m, 'n'); break;
      case 'C': AddSlot(m, 'X'); break;
      case 'c': AddSlot(m, 'x'); break;
      case '!': break;
      case '>':
        if (i + 1 < body.size() && body[i + 1] == '<') {
          m.InputMask += '!';
          ++i;
        } else {
          m.InputMask += '>';
        }
        break;
      case '<': m.InputMask += '<'; break;
      case '_': AddLiteral(m, ' '); break;
      case '\\':
        if (i + 1 < body.size()) AddLiteral(m, body[++i]);
        break;
      default: AddLiteral(m, c);
    }
  }
  if (m.Literal.empty()) return TzylEditMask{};
  m.InputMask += ';';
  m.InputMask += m.Blank;
  return m;
}

QString zylMaskedText(const TzylEditMask& mask, const QString& displayText) {
  QString out;
  for (qsizetype i = 0; i < displayText.size(); ++i) {
    bool literal =
        static_cast<size_t>(i) < mask.Literal.size() && mask.Literal[static_cast<size_t>(i)];
    if (literal ? mask.SaveLiterals : displayText[i] != mask.Blank) out += displayText[i];
  }
  while (!out.isEmpty() && out.back() == ' ') out.chop(1);
  return out;
}
