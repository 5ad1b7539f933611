// Levels 2 and 3 parser (see the header).
#include "pack/lz_parser_lazy.h"

namespace lz {
namespace {

// A later choice must save at least this much more to push the current one
// back, so that near ties keep the earlier, already found match.
constexpr int32_t kLazyMargin = kPriceUnit / 2;

}  // namespace

LazyParser::LazyParser(uint32_t windowSize, LazySettings settings)
    : settings_(settings), finder_(16, settings.ways, settings.niceLength, true) {}

// A position is offered recent distances first. New matches come from the finder only when
// kHashBytes bytes remain. The finder is fed positions in rising order, once each, through
// enterUpTo and entered_. A position that is already in the finder offers only its recent choices.
Choice LazyParser::bestAt(const LzWindow& window, uint32_t pos, const MatchHistory& history,
                          const PriceModel& prices) {
  uint32_t end = window.end();
  uint32_t limit = end - pos < kMaxMatchLength ? end - pos : kMaxMatchLength;
  Choice best = bestRecentChoice(window, pos, limit, history, prices, literals_);
  if (pos + kHashBytes > end) return best;
  enterUpTo(window, pos);
  if (pos < entered_) return best;  // entered before (only when resuming)
  Match matches[BucketFinder::kMaxMatches];
  int count = finder_.findAndInsert(window, pos, limit, matches);
  // findAndInsert has inserted pos itself, so the next position to enter is pos + 1.
  entered_ = pos + 1;
  for (int i = 0; i < count; ++i) considerMatch(matches[i], pos, history, prices, literals_, best);
  return best;
}

// Positions too close to the end to hash are not inserted, but entered_ still moves up to stop, so
// they are never tried again.
void LazyParser::enterUpTo(const LzWindow& window, uint32_t stop) {
  uint32_t end = window.end();
  for (; entered_ < stop && entered_ + kHashBytes <= end; ++entered_) finder_.insert(window, entered_);
  if (entered_ < stop) entered_ = stop;
}

uint32_t LazyParser::parse(const LzWindow& window, uint32_t pos, uint32_t stop, MatchHistory& history,
                           const ParseInput& input, std::vector<Token>& out) {
  const PriceModel& prices = *input.prices;
  const uint8_t* data = window.data();
  uint32_t end = window.end();
  // The lookahead can move the start of the last token up to `lookahead` positions past stop, and
  // that token can run kMaxMatchLength further.
  uint32_t reach = stop + kMaxMatchLength + settings_.lookahead;
  literals_.compute(window, pos, reach < end ? reach : end, prices);
  while (pos < stop) {
    Choice current = bestAt(window, pos, history, prices);
    // For example, take a current value of 40 and a next value of 50. Since 50 > 40 + 8, the byte
    // at pos becomes a literal and the choice at pos + 1 is the new current. With lookahead 2, pos
    // + 2 is then checked the same way.
    for (int step = 0; step < settings_.lookahead && current.value > 0; ++step) {
      // A match of niceLength or more is taken without looking further; so is one with no next
      // position.
      if (current.token.length >= settings_.niceLength || pos + 1 >= end) break;
      Choice next = bestAt(window, pos + 1, history, prices);
      if (next.value <= current.value + kLazyMargin) break;
      out.push_back(Token::literal(data[pos]));
      ++pos;
      current = next;
    }
    if (current.value <= 0) {
      out.push_back(Token::literal(data[pos]));
      ++pos;
      continue;
    }
    out.push_back(current.token);
    history.apply(current.token);
    pos += current.token.length;
    // The positions the match covers are entered so later searches can find them.
    enterUpTo(window, pos);
  }
  return pos;
}

void LazyParser::enter(const LzWindow& window, uint32_t pos, uint32_t stop) {
  // Positions below pos that were never entered stay out of the finder.
  if (entered_ < pos) entered_ = pos;
  enterUpTo(window, stop);
}

void LazyParser::rebase(uint32_t shift) {
  finder_.rebase(shift);
  // Positions that slid below zero clamp entered_ to 0.
  entered_ = entered_ > shift ? entered_ - shift : 0;
}

}  // namespace lz
