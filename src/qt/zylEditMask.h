// A field's edit mask turned into a QLineEdit input mask, and the typed text back into
// the text the field stores.
//
// Edit-mask grammar:  mask = body [";" save [";" blank]]
//   body characters:  "0" digit, "9" digit or blank, "#" digit, sign or blank,
//                     "L" letter, "l" letter or blank, "A" letter or digit, "a" the same
//                     or blank, "C" any character, "c" any character or blank,
//                     ">" upper-case what follows, "<" lower-case it, "<>" neither,
//                     "!" accepted and ignored, "\" the next character as a literal,
//                     "_" a literal blank, anything else itself as a literal
//   save:             "0" stores the text without the literals, anything else with them
//                     (the default)
//   blank:            the character shown in an empty position (default "_")
#pragma once

#include <QString>
#include <string>
#include <vector>

struct TzylEditMask {
  QString InputMask;          // for QLineEdit::setInputMask; empty: no mask
  bool SaveLiterals = true;   // the stored text keeps the literals
  QChar Blank = QChar('_');   // shown in empty positions
  std::vector<bool> Literal;  // per position of the shown text: a literal
};

// Reads a field's edit mask (empty: no mask).
TzylEditMask zylParseEditMask(const std::string& mask);
// The text a field stores for a masked editor's shown text: blanks dropped, literals
// dropped unless the mask saves them, trailing blanks trimmed.
QString zylMaskedText(const TzylEditMask& mask, const QString& displayText);
