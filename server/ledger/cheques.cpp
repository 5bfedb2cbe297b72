/*
 * Rules for the cheques of receipts, driven by one table of statuses that gives each its label,
 * its successors and how its amount counts. An edited receipt goes through plan, which pairs the
 * payload's cheques with the stored ones and sorts the rest into added and removed; a change to
 * one cheque goes through applyChange. Both refuse by throwing Invalid, and what they decide is
 * only returned or written to their arguments, so storing it is left to the caller.
 */
#include "ledger/cheques.h"

#include "ledger/consistency.h"

#include <deque>
#include <unordered_map>

namespace tarnel::server::cheques {

namespace {

// An unknown code is quoted as it stands, so a message can still be built for it.
std::string quotedLabel(std::string_view code) {
  const Status* s = findStatus(code);
  return "«" + std::string(s ? s->label : code) + "»";
}

}  // namespace

const std::vector<Status>& statuses() {
  // Built once and kept for the whole run, so the pointers findStatus hands out stay valid. An
  // empty successor list makes a status final; a bounced cheque may go back to deposited and then
  // counts as pending again.
  static const std::vector<Status> all = {
      {"in_hand", "نزد ما", {"deposited", "endorsed", "returned"}, Counts::Pending},
      {"deposited", "واگذار به بانک", {"cleared", "bounced", "in_hand"}, Counts::Pending},
      {"cleared", "وصول شد", {}, Counts::Cleared},
      {"bounced", "برگشت خورد", {"deposited", "in_hand", "returned"}, Counts::Bounced},
      {"endorsed", "خرج شد", {}, Counts::Cleared},
      {"returned", "عودت به مشتری", {}, Counts::Bounced},
  };
  return all;
}

const Status* findStatus(std::string_view code) {
  for (const Status& s : statuses())
    if (s.code == code) return &s;
  return nullptr;
}

// No status lists itself, so asking for the same one gives false; applyChange therefore checks for
// a real move first.
bool mayBecome(std::string_view from, std::string_view to) {
  const Status* s = findStatus(from);
  if (!s) return false;
  for (std::string_view n : s->next)
    if (n == to) return true;
  return false;
}

Plan plan(const std::vector<Stored>& stored, const std::vector<ChequeIn>& given) {
  Plan p;
  // The stored cheques of each number, in id order; a receipt may hold thousands, so no
  // payload cheque looks through all of them.
  std::unordered_map<std::string, std::deque<size_t>> byNumber;
  // Indices queue up in stored order, so cheques sharing a number pair off oldest first: with ids
  // 5 and 9 both numbered 12, a single payload cheque 12 takes id 5 and leaves 9 to be removed.
  for (size_t i = 0; i < stored.size(); ++i) byNumber[trimmed(stored[i].check_no)].push_back(i);
  std::vector<bool> taken(stored.size(), false);
  for (size_t g = 0; g < given.size(); ++g) {
    const ChequeIn& c = given[g];
    auto found = byNumber.find(trimmed(c.check_no));
    if (found == byNumber.end() || found->second.empty()) {
      consistency::requireChequeFields(c, g);
      p.added.push_back(c);
      p.whole.push_back(c);
      p.statuses.emplace_back(kInHand);
      continue;
    }
    const size_t i = found->second.front();
    found->second.pop_front();
    taken[i] = true;
    const Stored& s = stored[i];
    ChequeIn now = c;
    // What the payload leaves out keeps its stored value, filled in before the comparisons so that
    // an omission is no change. The bank has no given flag: an empty one means keep.
    if (now.bank.empty()) now.bank = s.bank;
    if (!now.amount_given) now.amount = s.amount;
    if (!now.check_date_given) now.check_date = s.check_date;
    if (!now.sayad_id_given) now.sayad_id = s.sayad_id;
    if (!now.drawer_given) now.drawer = s.drawer;
    const bool moved = now.amount != s.amount || now.check_date != s.check_date || now.bank != s.bank;
    const bool newSayad = now.sayad_id != s.sayad_id;
    const bool changed = moved || newSayad || now.drawer != s.drawer;
    // A cheque that left our hands is what the bank or its payee holds: only its moves change it.
    // Its Sayad id and drawer only describe it, and may be filled in or mended later.
    if (moved && s.status != kInHand)
      throw Invalid("چک " + trimmed(s.check_no) + " " + quotedLabel(s.status) +
                    " است؛ مبلغ، تاریخ و بانک آن دیگر تغییر نمی‌کند. چیزی ذخیره نشد.");
    // Copied here first, because the push into matched moves the cheque away.
    p.whole.push_back(now);
    p.statuses.push_back(s.status);
    p.matched.push_back({s.id, std::move(now), changed, newSayad});
  }
  // Stored cheques that no payload cheque claimed.
  for (size_t i = 0; i < stored.size(); ++i) {
    if (taken[i]) continue;
    if (stored[i].status != kInHand)
      throw Invalid("چک " + trimmed(stored[i].check_no) + " " + quotedLabel(stored[i].status) +
                    " است و از دریافتی حذف نمی‌شود؛ چیزی ذخیره نشد.");
    p.removed.push_back(stored[i].id);
  }
  return p;
}

void refuseDeleteUnlessInHand(const std::vector<Stored>& stored) {
  for (const Stored& s : stored)
    if (s.status != kInHand)
      throw Invalid("چک " + trimmed(s.check_no) + " " + quotedLabel(s.status) +
                    " است و از دست ما خارج شده است؛ دریافتی حذف نمی‌شود.");
}

// The bank, note and payee are written before the last checks, so after a throw the caller must
// not store state or bank.
void applyChange(State& state, std::string& bank, const ChequeChangeIn& in, const std::string& today,
                 const std::string& receiptDate) {
  if (in.status && !findStatus(*in.status)) {
    std::string codes;
    for (const Status& s : statuses()) codes += (codes.empty() ? "" : "، ") + std::string(s.code);
    throw Invalid("وضعیت چک «status» نامعتبر است؛ یکی از " + codes + " لازم است.");
  }
  // Naming the status the cheque already has is no move: it needs no permitted step, and the
  // status date changes only if one is given.
  const bool moves = in.status && *in.status != state.status;
  if (moves && !mayBecome(state.status, *in.status))
    throw Invalid("چکی که " + quotedLabel(state.status) + " است نمی‌تواند " + quotedLabel(*in.status) + " شود.");
  if (in.bank) bank = *in.bank;
  if (in.note) state.note = *in.note;
  if (in.endorsed_to) state.endorsed_to = *in.endorsed_to;
  // An endorsed cheque's payee stays: named, and more than marks that draw nothing.
  if ((moves ? *in.status : state.status) == "endorsed" && !drawsSomething(state.endorsed_to))
    throw Invalid("برای خرج چک نام گیرنده لازم است.");
  if (in.status_date && jalaliBefore(*in.status_date, receiptDate))
    throw Invalid("تاریخ وضعیت چک («status_date») " + *in.status_date + " پیش از تاریخ دریافتی " + receiptDate +
                  " است؛ چیزی ذخیره نشد.");
  if (moves) {
    state.status = *in.status;
    // A receipt dated ahead of today: its cheque cannot move before it came in.
    state.status_date = in.status_date.value_or(jalaliBefore(today, receiptDate) ? receiptDate : today);
  } else if (in.status_date) {
    state.status_date = *in.status_date;
  }
  ++state.version;
}

bool jalaliBefore(std::string_view a, std::string_view b) {
  // Years are not padded: a shorter year is an earlier one; same length, the text's order.
  const size_t ya = a.find('/'), yb = b.find('/');
  // The slash's position is the year's length: 999/12/29 comes before 1403/01/01, though as text
  // it would sort after.
  if (ya != yb) return ya < yb;
  return a < b;
}

bool drawsSomething(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      if (c > ' ' && c != 0x7F) return true;
      ++i;
      continue;
    }
    // The UTF-8 lead byte gives the length and the top bits. The bytes E2 80 8C give 0x200C, a
    // joiner, which counts as blank.
    const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    std::uint32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    // Spaces, joiners, direction marks and controls, soft hyphen, the byte-order mark.
    const bool blank = cp == 0xA0 || cp == 0xAD || cp == 0x34F || cp == 0x61C || cp == 0x1680 ||
                       (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) || cp == 0x205F ||
                       (cp >= 0x2060 && cp <= 0x206F) || cp == 0x3000 || cp == 0xFEFF || cp == 0x180E;
    if (!blank) return true;
  }
  return false;
}

// An unknown status counts as pending, so its amount still lowers the remainder; a bounced amount
// does not.
void Balance::addCheque(std::string_view status, std::int64_t amount) {
  const Status* s = findStatus(status);
  switch (s ? s->counts : Counts::Pending) {
    case Counts::Pending: pending += amount; break;
    case Counts::Cleared: cleared += amount; break;
    case Counts::Bounced: bounced += amount; break;
  }
}

}  // namespace tarnel::server::cheques
