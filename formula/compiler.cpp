// The compiler of the formula language: statements, expressions into reverse
// Polish programs, calls, cross-instrument references, drawing statements,
// options and reference lines. It stops at the first fault with a message and
// the byte span of the fault in the formula text.
//
// Every expression is read twice: a check pass that validates it and counts
// the tokens, and (when a program is wanted) a translation pass over the same
// text. Both run through one scanner so they can never disagree.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "formula/builtin.h"
#include "formula/kvindex.h"
#include "formula/lexer.h"
#include "platform/winuser.h"

using namespace indexlex;

namespace {

// The messages, GBK in the program.
const char kEmptyFormula[] = "指标公式不能为空。";
const char kNoMemory[] = "内存不足。";
const char kSyntax[] = "语法错误。";
const char kBadChar[] = "错误字符。";
const char kUndefined[] = "变量未定义。";
const char kNoFunction[] = "不支持此函数。";
const char kDrawAlone[] = "绘图函数应单独使用，且不能有名称。";
const char kHiddenByVariable[] = "由于已定义了同名的变量，此函数不再可用。请更改同名变量的名称。";
const char kHiddenByParam[] = "由于已定义了同名的参数，此函数不再可用。请更改同名参数的名称。";
const char kNoClosingQuote[] = "缺少对应的 ' 。";
const char kBadNumber[] = "语法错误，数值格式不正确。";
const char kNumberTooLong[] = "数值太长。";
const char kBadOperator[] = "运算符使用有误。";
const char kUnexpectedEnd[] = "表达式意外结束。";
const char kUnbalanced[] = "括号不匹配。";
// Used for cases that should not arise: a name that the check pass resolved but the translation
// pass did not, and a drawing kind with no argument layout in Draw.
const char kInternal[] = "内部错误。";
const char kTooManyArgs[] = "函数参数过多。";
const char kTooFewArgs[] = "函数缺少参数。";
const char kRefNoClose[] = "语法错误，无与之匹配的 \" 。";
const char kRefNoDollar[] = "语法错误，目前仅支持跨品种数据调用。";
const char kRefNoCode[] = "语法错误，请指定需要引用数据的品种代码。";
const char kRefCodeTooLong[] = "语法错误，品种代码太长。";
const char kRefNoStock[] = "错误，指定的品种不存在。";
const char kRefNoField[] = "语法错误，请指定需要引用的数据类型。";
const char kRefUnknownField[] = "语法错误，指定的数据类型不存在。";
const char kRefBadField[] = "语法错误，数据类型不可引用。";
const char kNameTooLong[] = "变量名太长，名称最长为 15 个字符。";
const char kRefLineTwice[] = "参考线重复定义。";
const char kNameIsParam[] = "变量名称与参数名称重复，请使用其它名称。";
const char kNameIsVariable[] = "变量名称与已有变量相同，请使用其它名称。";
const char kEmptyExpression[] = "变量的表达式不能为空。";
const char kUnknownOption[] = "控制符不可识别或不可在此使用。";
const char kBadColor[] = "颜色值格式不正确。";
const char kRefLineNumber[] = "设置参考线时必须使用数值。";
const char kWantString[] = "此处应使用字符串。";
const char kEmptyText[] = "文字不能为空。";
const char kEmptyPicture[] = "图片路径不能为空。";
const char kTextTooLong[] = "文字长度不能超过256（128个汉字）。";
const char kPictureTooLong[] = "图片路径长度不能超过 256。";

// The range messages of the numeric options.
struct NumberRange {
  // Both ends are inclusive. FONTSIZE8 and FONTSIZE72 pass, while FONTSIZE7 fails with badDigit
  // and a span over all its digits.
  uint32_t low, high;
  const char *noDigit;   // nothing numeric after the word
  const char *badDigit;  // a non-digit among the digits, or out of range
  const char *tooLong;   // more than 10 digits
};
const NumberRange kPrecis{0, 6, kSyntax, "此处需要十进制整数，取值范围 0 - 6 。", "数值太长。此处取值范围为 0 - 6 。"};
const NumberRange kThick{0, 7, "语法错误。此处需要十进制整数，取值范围 0 - 7 。", "此处需要十进制整数，取值范围 0 - 7 。",
                         "数值太长。此处取值范围为 0 - 7 。"};
const NumberRange kAlign{0, 2, kSyntax, "此处需要十进制整数，取值范围 0 - 2 。", "数值太长。此处取值范围为 0 - 2 。"};
const NumberRange kVAlign{0, 3, kSyntax, "此处需要十进制整数，取值范围 0 - 3 。", "数值太长。此处取值范围为 0 - 3 。"};
const NumberRange kFontSize{8, 72, "语法错误。此处需要十进制整数，取值范围 8 - 72 。",
                            "此处需要十进制整数，取值范围 8 - 72 。", "数值太长。此处取值范围为 8 - 72 。"};
const char kIconDigit[] = "此处需要十进制整数，取值范围 1 - 14 。";
const char kIconTooLong[] = "数值太长。此处取值范围为 1 - 14 。";

// A COLORREF holds blue in the high byte and red in the low one, so RED is 0x0000FF and BLUE is
// 0xFF0000.
struct NamedColor {
  const char *name;
  COLORREF value;
};
const NamedColor kColors[] = {
    {"RED", 0x0000FF},     {"BLUE", 0xFF0000},    {"GRAY", 0x808080},    {"LIME", 0x00FF00},
    {"NAVY", 0x800000},    {"TEAL", 0x808000},    {"CYAN", 0xFFFF00},    {"AQUA", 0xFFFF00},
    {"GREEN", 0x00FF00},   {"WHITE", 0xFFFFFF},   {"OLIVE", 0x008080},   {"BROWN", 0x000084},
    {"YELLOW", 0x00FFFF},  {"SILVER", 0xC0C0C0},  {"MAROON", 0x000080},  {"PURPLE", 0x800080},
    {"MAGENTA", 0xFF00FF}, {"FUCHSIA", 0xFF00FF}, {"LIRED", 0x8484FF},   {"LIGREEN", 0x00FF84},
    {"LIBLUE", 0xFFFF00},
};

// Style words in the order they are tried (as prefixes).
struct StyleWord {
  // Options takes the first word that the text begins with. No word in the table is the beginning
  // of another, so the order does not matter now; a new word that begins with an existing one has
  // to stand before it.
  const char *word;
  uint8_t style;
};
const StyleWord kStyleWords[] = {
    {"KSTICK", kStyleKStick},         {"BARSTICK", kStyleBarStick},
    {"TOWERSTICK", kStyleTowerStick}, {"VOLSTICK", kStyleVolStick},
    {"COLORSTICK", kStyleColorStick}, {"CIRCLEDOT", kStyleCircleDot},
    {"CROSSDOT", kStyleCrossDot},     {"POINTDOT", kStylePointDot},
    {"STICK", kStyleStick},           {"POINTFIGURE", kStylePointFigure},
    {"SSL_KIVOINTERNAL", kStyleInternal},
};

struct DrawKeyword {
  const char *word;
  int32_t kind;
};
const DrawKeyword kDrawKeywords[] = {
    {"DRAWTEXT", kDrawText},     {"DRAWICON", kDrawIcon},   {"DRAWBMP", kDrawBmp},
    {"DRAWBKBMP", kDrawBkBmp},   {"DRAWGBK", kDrawGbk},     {"DRAWNUMBER", kDrawNumber},
    {"FILLRGN", kDrawFillRgn},   {"STICKLINE", kDrawStickLine}, {"DRAWKLINE", kDrawKLine},
    {"PARTLINE", kDrawPartLine}, {"POLYLINE", kDrawPolyLine}, {"DRAWBARLINE", kDrawBarLine},
    {"DRAWLINE", kDrawLine},     {"DRAWSL", kDrawSlope},    {"VERTLINE", kDrawVertLine},
};

// The length has to match as well as the bytes, so DRAWLINEX is not taken for DRAWLINE. Zero
// stands for "no drawing keyword", and IsDrawKeyword relies on that, so a kind in the table must
// not be zero.
int32_t DrawKindOf(const char *text, int length) {
  for (const DrawKeyword &k : kDrawKeywords)
    if (int(std::strlen(k.word)) == length && std::memcmp(k.word, text, size_t(length)) == 0) return k.kind;
  return 0;
}

// strncmp stops at the terminator, so a text that ends inside the word is a mismatch and is not
// read past its end.
bool StartsWith(const char *p, const char *word) { return std::strncmp(p, word, std::strlen(word)) == 0; }

// Compares a whole span, not a prefix. An empty span matches no word, which Scan depends on when
// the current character does not start a name.
bool SameSpan(const char *p, int length, const char *word) {
  return int(std::strlen(word)) == length && std::memcmp(p, word, size_t(length)) == 0;
}

// Ends an option word or value: ",", ";", a blank, a comment or the end.
bool EndsWord(char c) { return c == 0 || c == ',' || c == ';' || c == '{' || IsBlank(c); }

// Decides whether a sign may be read as unary. Another sign is not an operand start, so --A is not
// a double negation: its first minus falls through to the binary operators and fails for want of a
// left operand.
bool StartsOperand(const char *p) {
  return IsUpper(*p) || IsDigit(*p) || *p == '_' || *p == '(' || IsLead(*p) || (*p == '.' && IsDigit(p[1]));
}

}  // namespace

bool IsDrawKeyword(const char *text, int length) { return text && DrawKindOf(text, length) != 0; }

// The parser of one compile; positions are offsets from `base`, which is the
// formula text when compiling a whole formula.
class IndexParser {
 public:
  // The trusted flag has one effect, in Reference: the instrument code is not looked up in the
  // market. Syntax, names and fields are checked either way.
  IndexParser(CKvIndex &formula, const char *base, bool trusted)
      : f_(formula), base_(base), trusted_(trusted) {}

  // One statement from p; the position after it (past its ";"), or null.
  const char *Statement(const char *p);
  // One expression from p up to ",", ";", an unmatched ")" or the end; the
  // position where it stopped (p itself for an empty expression), or null on
  // a fault. With an expression object the program is built as well.
  const char *Expression(const char *p, CKvIndexExpression *e, bool *mark);

 private:
  // What the scanner found before the current token, for the unary signs.
  enum Prev { kAtStart, kAfterOpen, kAfterCompare, kAfterArithmetic, kAfterOperand };

  // The output side of the operator-precedence translation. Operands go straight to the token
  // list, while operators wait on the stack until a looser operator, a closing bracket or the end
  // of the expression releases them.
  struct Emitter {
    CKvIndexExpression *e;
    std::vector<uint8_t> stack;  // operator codes, 0 for "("
    // Moves waiting operators with a code up to limit into the program, then stacks op. The limit
    // is how precedence is expressed: it runs from 5 for * and / to 15 for OR, so a looser
    // operator releases more of the stack. A "(" stops the release whatever the limit, which keeps
    // a bracketed part from disturbing what waits outside it.
    void Operator(uint8_t op, uint8_t limit) {
      while (!stack.empty() && stack.back() != kOpOpen && stack.back() <= limit) {
        Token(kOperandOperator).op = stack.back();
        stack.pop_back();
      }
      stack.push_back(op);
    }
    // The reference is meant for immediate use; adding another token may move the earlier ones.
    INDEXTOKEN &Token(uint8_t kind) {
      e->tokens_.emplace_back();
      e->tokens_.back().kind = kind;
      return e->tokens_.back();
    }
  };

  const char *Scan(const char *p, Emitter *em, bool *mark);
  const char *Call(const char *p, CKvIndexFunction *call, bool *mark);
  const char *Reference(const char *p, CKvIndexRefother *ref);
  const char *RefLines(const char *p);
  const char *Draw(const char *p, int32_t kind, int keywordLength);
  const char *Options(const char *p, CKvIndexVariable &v);
  // Reads the digits of a numeric option starting at p into *value; returns
  // the end of the digits or null.
  const char *Digits(const char *p, const NumberRange &range, uint32_t *value);
  // Reads a colour word at p (after "COLOR"); returns its end or null.
  const char *Color(const char *p, COLORREF *value, const COLORREF **slot);

  // With a null e it only answers whether the name is known. A built-in used without arguments
  // then leaves token->index unset, because there is no expression to own the call object.
  bool Resolve(const char *name, int length, INDEXTOKEN *token, CKvIndexExpression *e);

  // Records the fault as an offset from base_ and returns null, so a parsing method can report and
  // leave in one return statement. Callers hand the null upwards without calling Fail again, which
  // keeps the innermost message.
  std::nullptr_t Fail(const char *message, const char *at, size_t length) {
    f_.SetError(message, int32_t(at - base_), uint32_t(length));
    return nullptr;
  }
  // One byte, or nothing at the end of the text.
  std::nullptr_t FailAt(const char *message, const char *at) { return Fail(message, at, *at ? 1 : 0); }

  CKvIndex &f_;
  // Besides being the zero point for fault positions, this bounds the look back at p[-1] in Scan,
  // so p must point into the text that begins here.
  const char *base_;
  bool trusted_;
  int callDepth_ = 0;  // calls inside calls, each a level of recursion here and in evaluation
};

// Deeper nesting than this is refused as a syntax error, so that neither the
// compiler nor the evaluator can run out of stack on a pathological text.
constexpr int kMaxCallDepth = 500;

// ---- Expressions ---------------------------------------------------------------------------

const char *IndexParser::Expression(const char *p, CKvIndexExpression *e, bool *mark) {
  // Gives Scan and Call a place to write when the caller does not want the mark. The mark is only
  // ever set to true, never cleared, so one flag can gather the result of several expressions, as
  // Draw does for its arguments.
  bool ownMark = false;
  if (!mark) mark = &ownMark;
  // The check pass runs first, so that a faulty text is refused before e is touched. In the
  // translation pass every argument goes through this method again with its own check pass: an
  // argument nested d calls deep is scanned d + 2 times, once more for each level, and not twice
  // as often.
  const char *end = Scan(p, nullptr, mark);
  // An empty expression is no fault here: end equals p, and Statement, Call and Draw each compare
  // the two and report it themselves.
  if (!end || !e) return end;
  e->Reset();
  Emitter em{e, {}};
  if (!Scan(p, &em, mark)) {
    e->Reset();
    return nullptr;
  }
  e->Finish();
  return end;
}

// One left-to-right scan with two uses. With a null em it only validates; with an emitter it also
// writes the program in reverse Polish order, so A+B*C comes out as A B C * +. Conditions that
// accept or refuse text must not depend on em, or the passes would part ways.
const char *IndexParser::Scan(const char *p, Emitter *em, bool *mark) {
  bool seenOperand = false, lastOperator = false, anyToken = false;
  int depth = 0;
  Prev prev = kAtStart;
  // An operand or "(" may stand at the start or after an operator. Two operands in a row, as in A
  // B, fail here because the first cleared lastOperator.
  auto operandHere = [&]() { return !seenOperand || lastOperator; };
  auto operand = [&]() {
    seenOperand = true;
    lastOperator = false;
    anyToken = true;
    prev = kAfterOperand;
  };

  for (;;) {
    // A comment counts only after a blank.
    if (IsBlank(*p) || (*p == '{' && p > base_ && IsBlank(p[-1]))) {
      p = SkipBlanksAndComments(p);
      continue;
    }
    const char c = *p;
    // The terminator is not consumed. The caller looks at it to tell a further argument, an option
    // or the end of the statement apart.
    if (c == 0 || c == ';' || c == ',') break;
    if (c == ')') {
      // With no bracket of its own open, the ")" belongs to the call or drawing statement around
      // this expression, so the scan ends in front of it.
      if (depth == 0) break;
      --depth;
      if (em) {
        // Releases what waits inside the brackets, in order from the top of the stack; the "("
        // marker itself is then dropped and never becomes a token.
        while (!em->stack.empty() && em->stack.back() != kOpOpen) {
          em->Token(kOperandOperator).op = em->stack.back();
          em->stack.pop_back();
        }
        if (!em->stack.empty()) em->stack.pop_back();
      }
      // prev is left alone: the operand inside the brackets already set it to kAfterOperand, so
      // the minus in (A)-B is read as binary and not as a sign.
      anyToken = true;
      ++p;
      continue;
    }
    if (c == '(') {
      if (!operandHere()) return FailAt(kSyntax, p);
      ++depth;
      if (em) em->stack.push_back(kOpOpen);
      anyToken = true;
      prev = kAfterOpen;
      ++p;
      continue;
    }

    // Signs in front of an operand.
    if ((c == '-' || c == '+') && (prev == kAtStart || prev == kAfterOpen || prev == kAfterCompare) &&
        StartsOperand(SkipBlanksAndComments(p + 1))) {
      // A plus sign changes nothing, so it is stepped over without a token and without touching
      // the state. The operand after it is judged as if the sign were not there.
      if (c == '+') {
        ++p;
        continue;
      }
      // A negative sign becomes a subtraction from zero: -A is written as 0 A -. Giving kOpSub as
      // its own limit leaves a looser comparison waiting, so A>-B becomes A 0 B - >.
      if (em) {
        em->Token(kOperandConstant).value = 0;
        em->Operator(kOpSub, kOpSub);
      }
      seenOperand = true;
      lastOperator = true;
      anyToken = true;
      // Signs are accepted at the start, after "(" and after comparisons, AND and OR, but not
      // after arithmetic. So A>-B and A*(-B) pass, while in A*-B the minus is taken as a binary
      // operator without a left operand and fails.
      prev = kAfterArithmetic;
      ++p;
      continue;
    }

    // Binary operators.
    uint8_t op = 0, limit = 0;
    // One character and kAfterCompare are the defaults; the arithmetic operators override the
    // second, and the two-character operators, AND and OR the first.
    int opLength = 1;
    Prev after = kAfterCompare;
    switch (c) {
      // In each case limit covers the operators that bind at least as tightly as this one. Equal
      // precedence is included, so A-B-C is worked from the left: the second minus releases the
      // first before it is stacked.
      case '*': op = kOpMul, limit = 5, after = kAfterArithmetic; break;
      case '/': op = kOpDiv, limit = 5, after = kAfterArithmetic; break;
      case '+': op = kOpAdd, limit = 7, after = kAfterArithmetic; break;
      case '-': op = kOpSub, limit = 7, after = kAfterArithmetic; break;
      case '=': op = kOpEqual, limit = 13; break;
      case '<':
        // The two-character forms have to be tested before the single <, otherwise the = or >
        // after it would be met as a second operator and refused.
        if (p[1] == '=') op = kOpLessEqual, limit = 11, opLength = 2;
        else if (p[1] == '>') op = kOpNotEqual, limit = 13, opLength = 2;
        else op = kOpLess, limit = 11;
        break;
      case '>':
        if (p[1] == '=') op = kOpGreaterEqual, limit = 11, opLength = 2;
        else op = kOpGreater, limit = 11;
        break;
      default: break;
    }
    // The whole name is measured before it is compared, so a name such as ANDY or ORDER stays a
    // name and is not cut into an operator and a rest.
    const char *nameEnd = IsNameStart(p) ? NameEnd(p) : p;
    if (!op && SameSpan(p, int(nameEnd - p), "AND")) op = kOpAnd, limit = 14, opLength = 3;
    if (!op && SameSpan(p, int(nameEnd - p), "OR")) op = kOpOr, limit = 15, opLength = 2;
    if (op) {
      if (!seenOperand || lastOperator) return Fail(kSyntax, p, size_t(opLength));
      if (em) em->Operator(op, limit);
      lastOperator = true;
      anyToken = true;
      prev = after;
      p += opLength;
      continue;
    }

    // Operands.
    if (IsUpper(c) || c == '_' || IsLead(c)) {
      // A double-byte character needs both its bytes; a lead byte without a proper trail byte is
      // reported alone, as the next byte may be the terminator.
      if (IsLead(c) && !IsTrail(p[1])) return Fail(kBadChar, p, 1);
      const char *end = nameEnd;
      // A lead byte with a faulty trail byte inside the name.
      if (IsLead(*end) && !IsTrail(end[1])) return Fail(kBadChar, end, 1);
      const int length = int(end - p);
      if (!operandHere()) return Fail(kSyntax, p, 1);
      const char *follow = SkipBlanks(end);
      if (*follow == '(') {
        if (length > 15) return Fail(kNoFunction, p, size_t(length));
        // The built-in table is asked first. A statement or parameter of the same name then makes
        // the call a fault, so a redefined name cannot silently mean the function in one place and
        // the variable in another.
        if (!FindIndexBuiltin(p, length))
          return Fail(IsDrawKeyword(p, length) ? kDrawAlone : kNoFunction, p, size_t(length));
        if (f_.FindVariable(p, length) >= 0) return Fail(kHiddenByVariable, p, size_t(length));
        if (f_.FindParam(p, length) >= 0) return Fail(kHiddenByParam, p, size_t(length));
        std::unique_ptr<CKvIndexFunction> call;
        if (em) call = std::make_unique<CKvIndexFunction>();
        const char *next = Call(p, call.get(), mark);
        if (!next) return nullptr;
        if (em) em->Token(kOperandCall).index = em->e->AddCall(std::move(call));
        p = next;
      } else {
        if (length > 15) return Fail(kUndefined, p, size_t(length));
        INDEXTOKEN token;
        // The check pass already resolved this name against the same tables, so a failure while
        // translating is reported as an internal error and not as an undefined name.
        if (!Resolve(p, length, &token, em ? em->e : nullptr)) {
          if (em) return Fail(kInternal, p, size_t(length));
          return Fail(kUndefined, p, size_t(length));
        }
        if (em) em->e->tokens_.push_back(token);
        p = end;
      }
      operand();
      continue;
    }
    if (IsDigit(c) || c == '.') {
      // A number may begin with its point only while no operator is waiting for an operand: .5+A
      // passes, A+.5 is refused as a misused operator and has to be written A+0.5.
      if (c == '.') {
        if (!IsDigit(p[1])) return Fail(kSyntax, p, 1);
        if (lastOperator) return Fail(kBadOperator, p, 1);
      }
      if (!operandHere()) return Fail(kSyntax, p, 1);
      const char *end = p;
      // Keeps the place of the second point, so that 1.2.3 is reported at the point before the 3
      // and not at the start of the number.
      const char *secondDot = nullptr;
      int dots = 0;
      while (IsDigit(*end) || *end == '.') {
        if (*end == '.' && ++dots == 2 && !secondDot) secondDot = end;
        ++end;
      }
      if (secondDot) return Fail(kBadNumber, secondDot, 1);
      // The longest number accepted has 31 characters, the point included.
      if (end - p >= 32) return Fail(kNumberTooLong, p, size_t(end - p));
      if (em) em->Token(kOperandConstant).value = NumberFromText(p, int(end - p));
      p = end;
      operand();
      continue;
    }
    if (c == '\'') {
      // A quoted text has to be the very first thing in its expression: anyToken is set by
      // operands, operators and brackets alike, so even ('X') is refused.
      if (!operandHere() || anyToken) return Fail(kSyntax, p, 1);
      const char *close = std::strchr(p + 1, '\'');
      if (!close) return Fail(kNoClosingQuote, p, 1);
      if (em) {
        INDEXTOKEN &token = em->Token(kOperandText);
        std::memset(token.text, 0, sizeof token.text);
        // At most 7 bytes are kept and the rest is dropped without a fault: 'ABCDEFGHI' is stored
        // as ABCDEFG. The field was zeroed first, so a shorter text leaves no old bytes behind it.
        std::memcpy(token.text, p + 1, std::min<size_t>(size_t(close - p - 1), 7));
      }
      p = close + 1;
      operand();
      continue;
    }
    if (c == '"') {
      if (!operandHere()) return Fail(kSyntax, p, 1);
      std::unique_ptr<CKvIndexRefother> ref;
      if (em) ref = std::make_unique<CKvIndexRefother>();
      const char *next = Reference(p, ref.get());
      if (!next) return nullptr;
      if (em) em->Token(kOperandReference).index = em->e->AddReference(std::move(ref));
      p = next;
      operand();
      continue;
    }
    return Fail(kBadChar, p, 1);
  }

  // Catches an operator with nothing on its right, as in A+ or F(A+). The fault is placed where
  // the scan stopped, with length 0 at the end of the text.
  if (lastOperator) return FailAt(kUnexpectedEnd, p);
  if (depth > 0) return FailAt(kUnbalanced, p);
  if (em) {
    // Everything still waiting is released from the top of the stack, so the loosest operator,
    // which was stacked first, comes last in the program.
    while (!em->stack.empty()) {
      if (em->stack.back() != kOpOpen) em->Token(kOperandOperator).op = em->stack.back();
      em->stack.pop_back();
    }
  }
  return p;
}

// A name outside a call: a parameter, an earlier statement, a built-in used
// without arguments, or the statement's own name.
bool IndexParser::Resolve(const char *name, int length, INDEXTOKEN *token, CKvIndexExpression *e) {
  int32_t index = f_.FindParam(name, length);
  if (index >= 0) {
    token->kind = kOperandParam;
    token->index = index;
    return true;
  }
  index = f_.FindVariable(name, length);
  if (index >= 0) {
    token->kind = kOperandVariable;
    token->index = index;
    return true;
  }
  const IndexBuiltinRow *row = FindIndexBuiltin(name, length);
  // A minimum of zero is enough, so a built-in whose arguments are all optional can also be
  // written without brackets. It is stored as a call with no arguments, and evaluation needs no
  // separate case for it.
  if (row && row->f.minArgs == 0) {
    token->kind = kOperandCall;
    if (e) {
      auto call = std::make_unique<CKvIndexFunction>();
      call->SetName(name, length);
      token->index = e->AddCall(std::move(call));
    }
    return true;
  }
  // FindVariable cannot find the statement being compiled, because Statement appends it only when
  // it is complete. Its own name is therefore tested here and marked by index -1 instead of a
  // position. Unnamed statements have an empty name and are passed over.
  if (f_.currentVariable && f_.currentVariable->name[0] && SameName(name, length, f_.currentVariable->name)) {
    token->kind = kOperandVariable;
    token->index = -1;
    return true;
  }
  return false;
}

const char *IndexParser::Call(const char *p, CKvIndexFunction *call, bool *mark) {
  if (callDepth_ >= kMaxCallDepth) return Fail(kSyntax, p, 1);
  // The destructor lowers the count on every way out, the many fault returns included; a missed
  // decrement would slowly use up kMaxCallDepth over the rest of the formula.
  struct Level {
    int &depth;
    explicit Level(int &d) : depth(d) { ++depth; }
    ~Level() { --depth; }
  } level(callDepth_);
  const char *nameEnd = p;
  while (IsUpper(*nameEnd) || IsDigit(*nameEnd) || *nameEnd == '_') ++nameEnd;
  const int length = int(nameEnd - p);
  const IndexBuiltinRow *row = length <= 15 ? FindIndexBuiltin(p, length) : nullptr;
  if (!row) return Fail(kNoFunction, p, size_t(length));
  // Set in both passes and passed on to nested arguments, so one such function at any depth marks
  // the whole statement.
  if (row->f.flags & kFunctionFullRecalc) *mark = true;
  if (call) call->SetName(p, length);

  const char *q = SkipBlanks(nameEnd);
  if (*q != '(') return FailAt(kSyntax, q);
  q = SkipBlanks(q + 1);
  int count = 0;
  for (;;) {
    if (*q == ')') {
      // The count is checked at the closing bracket, and the span covers the function name, since
      // there is no argument to point at.
      if (count < row->f.minArgs) {
        if (call) call->Clear();
        return Fail(kTooFewArgs, p, size_t(length));
      }
      return q + 1;
    }
    std::unique_ptr<CKvIndexFunctionParam> arg;
    if (call) arg = std::make_unique<CKvIndexFunctionParam>();
    const char *end = Expression(q, arg.get(), mark);
    if (!end) {
      if (call) call->Clear();
      return nullptr;
    }
    // The expression stopped where it began, so there is an empty argument, as in F(,A).
    if (end == q) {
      if (call) call->Clear();
      return FailAt(kSyntax, q);
    }
    // The surplus argument is parsed before it is refused, so the fault can span all of it, with
    // trailing blanks and comments trimmed off.
    if (++count > row->f.maxArgs) {
      if (call) call->Clear();
      const char *argEnd = SkipBackBlanksAndComments(q, end);
      return Fail(kTooManyArgs, q, size_t(argEnd - q));
    }
    if (call) call->AddArgument(std::move(arg));
    q = end;
    if (*q == ')') continue;
    if (*q == ',') {
      // After a comma an argument has to begin. Without this test F(A,) would return to the top of
      // the loop, meet the ")" and pass as a call with one argument.
      const char *next = SkipBlanks(q + 1);
      const char n = *next;
      if (!(IsUpper(n) || IsDigit(n) || n == '_' || n == '+' || n == '-' || n == '(' || n == '.' ||
            IsDoubleByte(next))) {
        if (call) call->Clear();
        return FailAt(kSyntax, next);
      }
      q = next;
      continue;
    }
    if (call) call->Clear();
    return FailAt(kSyntax, q);
  }
}

// Reads "code$field" from its opening quote and returns the position after the closing one. Both
// passes come through here, the check pass with a null ref, so the market lookup is made in each
// of them.
const char *IndexParser::Reference(const char *p, CKvIndexRefother *ref) {
  const char *close = std::strchr(p + 1, '"');
  if (!close) return Fail(kRefNoClose, p, 1);
  const char *dollar = static_cast<const char *>(std::memchr(p + 1, '$', size_t(close - p - 1)));
  if (!dollar) return Fail(kRefNoDollar, p, 1);

  const char *code = SkipBlanksAndComments(p + 1);
  // Skipping blanks and comments can run past the dollar sign; pulling the pointer back turns that
  // into an empty code, which is reported just below. The field is treated the same way against
  // the closing quote.
  if (code > dollar) code = dollar;
  const char *codeEnd = SkipBackBlanksAndComments(code, dollar);
  const int codeLength = int(codeEnd - code);
  if (codeLength <= 0) return Fail(kRefNoCode, dollar, 1);
  // 255 means that the text names no market, and the lookup then searches by code alone.
  uint8_t market = 255;
  const char *digits = code;
  int digitCount = codeLength;
  // Up to 6 characters are taken as a bare code. Longer ones must be SH or SZ and six digits:
  // SH600000 gives market 0 and the code 600000, SZ000001 gives market 1 and 000001.
  if (codeLength > 6) {
    bool ok = codeLength == 8 && code[0] == 'S' && (code[1] == 'H' || code[1] == 'Z');
    for (int i = 2; ok && i < 8; ++i) ok = IsDigit(code[i]);
    if (!ok) return Fail(kRefCodeTooLong, code, size_t(codeLength));
    market = code[1] == 'H' ? 0 : 1;
    digits = code + 2;
    digitCount = 6;
  }
  char text[32] = {};
  std::memcpy(text, digits, size_t(digitCount));
  UpperCase(text);

  // Without a market provider nothing can be found, so a text that is not trusted then fails with
  // kRefNoStock. A trusted one is accepted with whatever code it names.
  if (!trusted_) {
    IIndexMarket *provider = IndexMarket();
    const STKINFO *found = nullptr;
    if (provider) {
      if (market != 255) {
        found = provider->FindStockInMarket(text, market);
      } else {
        uint16_t where = 0;
        found = provider->LookupStock(text, &where, true);
      }
    }
    if (!found) return Fail(kRefNoStock, code, size_t(codeLength));
  }
  if (ref) {
    ref->market = market;
    std::memcpy(ref->code, text, sizeof ref->code);
    ref->agent = -1;
  }

  const char *field = SkipBlanksAndComments(dollar + 1);
  if (field > close) field = close;
  const char *fieldEnd = SkipBackBlanksAndComments(field, close);
  const int fieldLength = int(fieldEnd - field);
  if (fieldLength <= 0) return Fail(kRefNoField, dollar, 1);
  const IndexBuiltinRow *row = FindIndexBuiltin(field, fieldLength);
  if (!row) return Fail(kRefUnknownField, field, size_t(fieldLength));
  // The field is read without arguments, so only built-ins that can take none qualify. This is
  // stricter than in Resolve, which looks at the minimum.
  if (row->f.maxArgs != 0) return Fail(kRefBadField, field, size_t(fieldLength));
  if (ref) ref->field = row->f.impl;
  return close + 1;
}

// ---- Statements ----------------------------------------------------------------------------

const char *IndexParser::Statement(const char *s) {
  const char *p = SkipBlanksAndComments(s);
  if (*p == 0) return p;
  if (*p == ';') return p + 1;
  if (*p == ',') return Fail(kSyntax, p, 1);

  auto variable = std::make_unique<CKvIndexVariable>();
  // Declared after variable and therefore destroyed before it, so on a fault the formula's pointer
  // is cleared before the object it points to is gone.
  struct Current {
    CKvIndex &f;
    ~Current() { f.currentVariable = nullptr; }
  } current{f_};
  f_.currentVariable = variable.get();

  const char *start = p;
  bool named = false;
  if (IsNameStart(p)) {
    const char *nameEnd = NameEnd(p);
    const int length = int(nameEnd - p);
    const char *r = SkipBlanksAndComments(nameEnd);
    if (*r == ':') {
      if (length >= 16) return Fail(kNameTooLong, p, size_t(length));
      if (SameSpan(p, length, "REFLINE")) {
        // The test looks at the number of stored lines, so an empty REFLINE: does not count and a
        // later one may still supply values.
        if (f_.refLineCount != 0) return Fail(kRefLineTwice, p, size_t(length));
        return RefLines(r + 1);
      }
      if (f_.FindParam(p, length) >= 0) return Fail(kNameIsParam, p, size_t(length));
      if (f_.FindVariable(p, length) >= 0) return Fail(kNameIsVariable, p, size_t(length));
      variable->SetName(p, length);
      const char *e = r + 1;
      // NAME:=expression is a helper that later statements can read but that carries no output
      // flag; NAME:expression is also an output.
      if (*e == '=') {
        ++e;
      } else {
        variable->flags |= kVariableOutput;
      }
      const char *blanksEnd = SkipBlanks(e);
      start = blanksEnd > e ? SkipBlanksAndComments(blanksEnd) : blanksEnd;
      if (*start == 0 || *start == ',' || *start == ';') return Fail(kEmptyExpression, p, size_t(length));
      named = true;
    } else if (IsDrawKeyword(p, length)) {
      return Draw(p, DrawKindOf(p, length), length);
    }
  }
  if (!named) variable->flags |= kVariableOutput;

  auto expression = std::make_unique<CKvIndexExpression>();
  bool mark = false;
  const char *end = Expression(start, expression.get(), &mark);
  if (!end) return nullptr;
  // The scan stopped at once, for example at a stray ")" at the start of the statement.
  if (end == start) return FailAt(kSyntax, start);
  variable->expression = std::move(expression);

  end = Options(end, *variable);
  if (!end) return nullptr;
  if (mark) variable->flags |= kIndexFullRecalcOnly;
  else variable->flags &= ~kIndexFullRecalcOnly;
  // Only from here on can FindVariable see the statement, so a statement can refer to those before
  // it but not to those after it.
  f_.AppendVariable(std::move(variable));
  return end;
}

// The options after a statement's expression, up to its ";" or the end.
const char *IndexParser::Options(const char *p, CKvIndexVariable &v) {
  // Each turn starts at the character that ended the previous part. A ")" that closed nothing ends
  // the expression without a fault and is refused here, being neither a comma, a semicolon nor the
  // end.
  for (;;) {
    if (*p == 0) return p;
    if (*p == ';') return p + 1;
    if (*p != ',') return FailAt(kSyntax, p);
    const char *w = SkipBlanksAndComments(p + 1);
    const StyleWord *style = nullptr;
    // The style words come before the other options; otherwise COLORSTICK would be read as COLOR
    // with the value STICK and refused.
    for (const StyleWord &s : kStyleWords)
      if (StartsWith(w, s.word)) {
        style = &s;
        break;
      }
    if (style) {
      const char *after = w + std::strlen(style->word);
      // A style word has to be followed directly by a comma, a semicolon or the end; even a blank
      // is a fault here, unlike after the numeric and colour options.
      if (*after != ',' && *after != ';' && *after != 0) return FailAt(kSyntax, after);
      v.style = style->style;
      p = after;
      continue;
    }
    const char *end = nullptr;
    if (StartsWith(w, "PRECIS")) {
      uint32_t value = 0;
      end = Digits(w + 6, kPrecis, &value);
      if (!end) return nullptr;
      v.precision = int32_t(value);
      v.flags |= kVariableHasPrecision;
    } else if (StartsWith(w, "COLOR")) {
      COLORREF color = 0;
      const COLORREF *slot = nullptr;
      end = Color(w + 5, &color, &slot);
      if (!end) return nullptr;
      v.flags |= kVariableHasColor;
      // SYSCOLOR keeps a pointer into the colour table and no colour of its own, a plain colour
      // the reverse. Each branch undoes the other's fields, so of several COLOR options the last
      // one counts.
      if (slot) {
        v.flags |= kVariableColorSlot;
        v.colorSlot = slot;
        v.color = 0;
      } else {
        v.flags &= ~kVariableColorSlot;
        v.colorSlot = nullptr;
        v.color = color;
      }
    } else if (StartsWith(w, "LINETHICK")) {
      uint32_t value = 0;
      end = Digits(w + 9, kThick, &value);
      if (!end) return nullptr;
      v.lineThick = int32_t(value);
    } else {
      const char *wordEnd = w;
      while (*wordEnd && *wordEnd != ',' && *wordEnd != ';' && !IsBlank(*wordEnd)) ++wordEnd;
      return Fail(kUnknownOption, w, size_t(wordEnd - w));
    }
    p = SkipBlanksAndComments(end);
  }
}

const char *IndexParser::Digits(const char *p, const NumberRange &range, uint32_t *value) {
  if (!IsDigit(*p)) return FailAt(range.noDigit, p);
  const char *q = p;
  while (!EndsWord(*q)) {
    if (!IsDigit(*q)) return Fail(range.badDigit, q, 1);
    ++q;
  }
  // Ten digits reach 9999999999, which does not fit 32 bits but does fit the 64-bit sum below.
  // Leading zeros count towards the ten, so 0000000003 is accepted as 3.
  if (q - p > 10) return Fail(range.tooLong, p, size_t(q - p));
  uint64_t v = 0;
  for (const char *d = p; d < q; ++d) v = v * 10 + uint64_t(*d - '0');
  if (v < range.low || v > range.high) return Fail(range.badDigit, p, size_t(q - p));
  *value = uint32_t(v);
  return q;
}

const char *IndexParser::Color(const char *p, COLORREF *value, const COLORREF **slot) {
  const char *end = p;
  while (!EndsWord(*end)) ++end;
  const int length = int(end - p);
  *slot = nullptr;
  // Names are compared whole and before the hexadecimal form. An empty or partial word matches
  // none of them and ends in kBadColor.
  for (const NamedColor &c : kColors) {
    if (SameSpan(p, length, c.name)) {
      *value = c.value;
      return end;
    }
  }
  // Takes one or two digits after SYSCOLOR, so the length is 9 or 10; a number at or beyond
  // kIndexColorSlots would point outside the table and is refused.
  if (length >= 9 && length <= 10 && StartsWith(p, "SYSCOLOR")) {
    const char *d = p + 8;
    if (IsDigit(d[0]) && (length == 9 || IsDigit(d[1]))) {
      const int n = length == 9 ? d[0] - '0' : (d[0] - '0') * 10 + (d[1] - '0');
      if (n < kIndexColorSlots) {
        *slot = IndexColorTable() + n;
        *value = **slot;
        return end;
      }
    }
    return Fail(kBadColor, p, size_t(length));
  }
  if (length == 6) {
    COLORREF v = 0;
    for (int i = 0; i < 6; ++i) {
      const char c = p[i];
      int digit;
      if (IsDigit(c)) digit = c - '0';
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return Fail(kBadColor, p + i, 1);
      // The digits are taken in COLORREF order, blue first: COLORFF0000 gives 0xFF0000, the same
      // value as COLORBLUE.
      v = v * 16 + COLORREF(digit);
    }
    *value = v;
    return end;
  }
  return Fail(kBadColor, p, size_t(length));
}

// REFLINE:value,value,...  up to ";" or the end.
const char *IndexParser::RefLines(const char *p) {
  const char *q = SkipBlanksAndComments(p);
  if (*q == 0) return q;
  if (*q == ';') return q + 1;
  for (;;) {
    q = SkipBlanksAndComments(q);
    const char c = *q;
    if (!(IsDigit(c) || c == '+' || c == '-' || c == '.')) return FailAt(kRefLineNumber, q);
    bool negative = false;
    if (c == '+' || c == '-') {
      negative = c == '-';
      q = SkipBlanks(q + 1);
    }
    const char *number = q;
    while (IsDigit(*q) || *q == '.') ++q;
    const char *numberEnd = q;
    // A comment or blank may follow the number, but then only a comma, a semicolon or the end, so
    // 1 2 is refused at the 2.
    const char *r = (IsBlank(*q) || *q == '{') ? SkipBlanksAndComments(q) : q;
    if (*r != ',' && *r != ';' && *r != 0) return FailAt(kBadNumber, r);
    const int length = int(numberEnd - number);
    if (!IsNumberText(number, length)) return Fail(kBadNumber, number, size_t(length));
    const char *dot = static_cast<const char *>(std::memchr(number, '.', size_t(length)));
    // The digits after the point are counted from the text, since the value alone cannot tell 3.5
    // from 3.50: the first gives 1 decimal, the second 2.
    const int32_t decimals = dot ? int32_t(numberEnd - dot - 1) : 0;
    double value = NumberFromText(number, length);
    if (negative) value = -value;
    f_.AddRefLine(value, decimals);  // a repeated value or a 17th line is passed over
    if (*r == ',') {
      // After a comma the loop demands another number, so a list ending in a comma fails with
      // kRefLineNumber.
      q = r + 1;
      continue;
    }
    return *r == ';' ? r + 1 : r;
  }
}

// ---- Drawing statements -----------------------------------------------------------------

const char *IndexParser::Draw(const char *p, int32_t kind, int keywordLength) {
  auto draw = std::make_unique<CKvIndexDraw>();
  draw->kind = kind;
  // These two kinds are marked whatever functions they use; the others depend on the mark gathered
  // from their arguments.
  if (kind == kDrawPolyLine || kind == kDrawLine) draw->flags |= kIndexFullRecalcOnly;

  // The arguments: expressions into slots, or the quoted text, or the icon.
  enum ArgKind { kExpr, kQuoted, kIcon };
  struct ArgSlot {
    ArgKind kind;
    int slot;
  };
  // The expected arguments in written order, each with its slot in draw->args. The slot numbers
  // are shared with CKvIndexDraw::Calculate, which reads slot 0 as the condition and the later
  // ones as values, so the two have to be changed together.
  std::vector<ArgSlot> layout;
  auto exprs = [&layout](int first, int count) {
    for (int i = 0; i < count; ++i) layout.push_back({kExpr, first + i});
  };
  switch (kind) {
    case kDrawText:
    case kDrawBmp: exprs(0, 2), layout.push_back({kQuoted, 0}); break;
    case kDrawIcon: exprs(0, 2), layout.push_back({kIcon, 0}); break;
    case kDrawBkBmp: exprs(0, 1), layout.push_back({kQuoted, 0}); break;
    case kDrawGbk:
    case kDrawNumber: exprs(0, 4); break;
    case kDrawFillRgn: exprs(0, 3); break;
    case kDrawStickLine:
    case kDrawLine:
    case kDrawSlope: exprs(0, 5); break;
    case kDrawKLine:
    // These kinds have no condition, so their four values start at slot 1 and slot 0 stays empty;
    // the calculation reads slots 1 to 4 for them.
    case kDrawBarLine: exprs(1, 4); break;
    case kDrawPartLine:
    case kDrawPolyLine: exprs(0, 2); break;
    case kDrawVertLine: exprs(0, 1); break;
    default: return Fail(kInternal, p, size_t(keywordLength));
  }

  const char *q = SkipBlanks(p + keywordLength);
  if (*q != '(') return FailAt(kSyntax, q);
  ++q;
  bool mark = false;
  for (size_t i = 0; i < layout.size(); ++i) {
    if (i > 0) {
      q = SkipBlanks(q);
      // A bracket that closes before the layout is used up means missing arguments. One argument
      // too many shows only after the loop, where a comma stands in place of the ")".
      if (*q == ')') return FailAt(kTooFewArgs, q);
      if (*q != ',') return FailAt(kSyntax, q);
      ++q;
    }
    const char *a = SkipBlanks(q);
    switch (layout[i].kind) {
      case kExpr: {
        if (*a == 0 || *a == ',' || *a == ';' || *a == ')') return FailAt(kSyntax, a);
        auto e = std::make_unique<CKvIndexExpression>();
        const char *end = Expression(a, e.get(), &mark);
        if (!end) return nullptr;
        if (end == a) return FailAt(kSyntax, a);
        draw->args[layout[i].slot] = std::move(e);
        q = end;
        break;
      }
      case kQuoted: {
        const bool isText = kind == kDrawText;
        if (*a != '\'') return FailAt(kWantString, a);
        const char *close = std::strchr(a + 1, '\'');
        if (!close) return Fail(kUnexpectedEnd, a + std::strlen(a), 0);
        const size_t length = size_t(close - a - 1);
        // The span of 2 covers the pair of quotes, as there is nothing between them to mark.
        if (length == 0) return Fail(isText ? kEmptyText : kEmptyPicture, a, 2);
        if (length > 259) return Fail(isText ? kTextTooLong : kPictureTooLong, a + 1, length);
        std::memset(draw->text, 0, sizeof draw->text);
        std::memcpy(draw->text, a + 1, length);
        q = close + 1;
        break;
      }
      case kIcon: {
        const char *d = a;
        while (*d && !IsBlank(*d) && *d != ',' && *d != ';' && *d != ')') {
          if (!IsDigit(*d)) return Fail(kIconDigit, d, 1);
          ++d;
        }
        if (d == a) return FailAt(kIconDigit, a);
        if (d - a > 10) return Fail(kIconTooLong, a, size_t(d - a));
        uint64_t v = 0;
        for (const char *c = a; c < d; ++c) v = v * 10 + uint64_t(*c - '0');
        // Ten digits can exceed 32 bits, so the value is capped: 9999999999 is passed on as
        // 0xFFFFFFFF instead of wrapping round to some smaller number.
        draw->SetIconNumber(v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v));
        q = d;
        break;
      }
    }
  }
  q = SkipBlanks(q);
  if (*q != ')') return FailAt(kSyntax, q);
  ++q;

  // Options, each after ",", up to ";" or the end.
  const bool lines = kind == kDrawPartLine || kind == kDrawPolyLine || kind == kDrawLine ||
                     kind == kDrawSlope || kind == kDrawVertLine;
  const bool texts = kind == kDrawText || kind == kDrawNumber;
  for (;;) {
    q = SkipBlanksAndComments(q);
    if (*q == 0) break;
    if (*q == ';') {
      ++q;
      break;
    }
    if (*q != ',') return FailAt(kSyntax, q);
    const char *w = SkipBlanksAndComments(q + 1);
    uint32_t value = 0;
    const char *end = nullptr;
    if (StartsWith(w, "ALIGN")) {
      end = Digits(w + 5, kAlign, &value);
      if (end) draw->align = uint16_t(value);
    } else if (StartsWith(w, "VALIGN")) {
      end = Digits(w + 6, kVAlign, &value);
      if (end) draw->valign = uint16_t(value);
    } else if (StartsWith(w, "COLOR")) {
      COLORREF color = 0;
      const COLORREF *slot = nullptr;
      end = Color(w + 5, &color, &slot);
      // Unlike a statement, a drawing statement ignores the slot. SYSCOLOR is copied here as the
      // colour the table holds at compile time and does not follow later changes to the table.
      if (end) draw->color = color;
    } else if (lines && StartsWith(w, "LINETHICK")) {
      end = Digits(w + 9, kThick, &value);
      if (end) draw->lineThick = uint8_t(value);
    } else if (texts && StartsWith(w, "FONTSIZE")) {
      end = Digits(w + 8, kFontSize, &value);
      if (end) draw->fontSize = uint8_t(value);
    } else if (kind == kDrawPartLine &&
               (StartsWith(w, "CIRCLEDOT") || StartsWith(w, "CROSSDOT") || StartsWith(w, "POINTDOT"))) {
      const size_t length = w[1] == 'I' ? 9 : 8;
      draw->dotStyle = w[1] == 'I' ? kStyleCircleDot : (w[1] == 'R' ? kStyleCrossDot : kStylePointDot);
      end = w + length;
      if (*end != ',' && *end != ';' && *end != 0) return FailAt(kSyntax, end);
    } else {
      const char *wordEnd = w;
      while (*wordEnd && *wordEnd != ',' && *wordEnd != ';' && !IsBlank(*wordEnd)) ++wordEnd;
      return Fail(kUnknownOption, w, size_t(wordEnd - w));
    }
    // Digits and Color have already recorded their fault, so the branches above leave the drawing
    // unchanged and this one test ends the statement for all of them.
    if (!end) return nullptr;
    q = end;
  }

  if (mark) draw->flags |= kIndexFullRecalcOnly;
  f_.AppendDraw(std::move(draw));
  return q;
}

// ---- CKvIndex -------------------------------------------------------------------------------

bool CKvIndex::Compile(const char *text, bool trusted) {
  refLineCount = 0;
  currentVariable = nullptr;
  variables.clear();
  draws.clear();
  SetError("", 0, 0);
  try {
    if (!text || !*SkipBlanksAndComments(text)) {
      Clear();
      SetError(kEmptyFormula, 0, 0);
      return false;
    }
    // CompileFromWindow passes the formula's own buffer, which already holds the text and must not
    // be copied onto itself.
    if (text != formulaText) {
      const size_t length = std::strlen(text);
      if (!EnsureTextBuffer(formulaText, length)) {
        Clear();
        SetError(kNoMemory, 0, 0);
        return false;
      }
      std::memmove(formulaText, text, length + 1);
    }
    // Everything after the leading blanks and comments is upper-cased, quoted
    // texts included; the trail bytes of double-byte characters stay as they
    // are, so Chinese text survives.
    UpperCase(const_cast<char *>(SkipBlanksAndComments(formulaText)));

    IndexParser parser(*this, formulaText, trusted);
    const char *p = formulaText;
    // Each statement returns the position where the next begins, past its semicolon, until the
    // terminator is reached. The parser works on formulaText, so fault positions count from its
    // start, leading blanks and comments included.
    while (*p) {
      const char *next = parser.Statement(p);
      if (!next) {
        // The fault is copied out and set again around Clear, so it survives whatever Clear does
        // to the stored error. After a fault the earlier statements are discarded too; no
        // half-compiled formula is left.
        char message[64];
        int32_t position;
        uint32_t length;
        GetError(message, &position, &length);
        Clear();
        SetError(message, position, length);
        return false;
      }
      p = next;
    }
  } catch (const std::bad_alloc &) {
    Clear();
    SetError(kNoMemory, 0, 0);
    return false;
  }
  // One marked statement marks the formula as a whole, because CalculateOne skips an incremental
  // update by looking at the formula's flags alone.
  for (const auto &v : variables)
    if (v->flags & kIndexFullRecalcOnly) flags |= kIndexFullRecalcOnly;
  for (const auto &d : draws)
    if (d->flags & kIndexFullRecalcOnly) flags |= kIndexFullRecalcOnly;
  return true;
}

bool CKvIndex::CompileFromWindow(HWND edit, bool trusted) {
  const int length = GetWindowTextLengthA(edit);
  // Compiling an empty text, rather than returning at once, discards the previous program and sets
  // the empty-formula message.
  if (length <= 0) return Compile("", trusted);
  if (!EnsureTextBuffer(formulaText, size_t(length))) {
    Clear();
    SetError(kNoMemory, 0, 0);
    return false;
  }
  // The limit passed includes the terminator. Fewer characters than announced may arrive, so the
  // text is ended at the count really copied, or at 0 if the call failed.
  const int got = GetWindowTextA(edit, formulaText, length + 1);
  formulaText[got > 0 ? got : 0] = 0;
  return Compile(formulaText, trusted);
}

// Returns the number of bytes read, or 0 both for a fault and for an empty expression. It may stop
// at a comma, semicolon or unmatched ")", so the caller has to compare the result with the text
// length. The text is not upper-cased here as it is in Compile, and names in lower case are not
// recognised. A null expression means a check only.
uint32_t CKvIndex::ParseExpression(const char *text, CKvIndexExpression *expression, bool trusted,
                                   bool *fullRecalc) {
  if (!text) return 0;
  IndexParser parser(*this, text, trusted);
  try {
    const char *end = parser.Expression(text, expression, fullRecalc);
    return end ? uint32_t(end - text) : 0;
  } catch (const std::bad_alloc &) {
    // Running out of memory can strike halfway through the translation, so the part already built
    // is dropped.
    if (expression) expression->Reset();
    SetError(kNoMemory, 0, 0);
    return 0;
  }
}
