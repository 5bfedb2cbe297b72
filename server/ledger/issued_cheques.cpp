#include "ledger/issued_cheques.h"

#include <deque>
#include <unordered_map>

#include "ledger/rules.h"

namespace tarnel::server::issued {

namespace {

std::string quotedLabel(std::string_view code) {
  const cheques::Status* s = findStatus(code);
  return "«" + std::string(s ? s->label : code) + "»";
}

}  // namespace

const std::vector<cheques::Status>& statuses() {
  using cheques::Counts;
  static const std::vector<cheques::Status> all = {
      {"issued", "صادرشده", {"cleared", "bounced", "voided"}, Counts::Pending},
      {"cleared", "پاس‌شده", {}, Counts::Cleared},
      {"bounced", "برگشتی", {"cleared", "voided"}, Counts::Bounced},
      {"voided", "باطل‌شده", {}, Counts::Bounced},
  };
  return all;
}

const cheques::Status* findStatus(std::string_view code) {
  for (const cheques::Status& s : statuses())
    if (s.code == code) return &s;
  return nullptr;
}

bool mayBecome(std::string_view from, std::string_view to) {
  const cheques::Status* s = findStatus(from);
  if (!s) return false;
  for (std::string_view n : s->next)
    if (n == to) return true;
  return false;
}

bool countsPaid(std::string_view status) {
  const cheques::Status* s = findStatus(status);
  return !s || s->counts != cheques::Counts::Bounced;
}

Plan plan(const std::vector<Stored>& stored, const std::vector<IssuedChequeIn>& given) {
  Plan p;
  std::unordered_map<std::string, std::deque<size_t>> byNumber;
  for (size_t i = 0; i < stored.size(); ++i) byNumber[trimmed(stored[i].now.check_no)].push_back(i);
  std::vector<bool> taken(stored.size(), false);
  for (size_t g = 0; g < given.size(); ++g) {
    const IssuedChequeIn& c = given[g];
    auto found = byNumber.find(trimmed(c.check_no));
    if (found == byNumber.end() || found->second.empty()) {
      const std::string at = "checks[" + std::to_string(g + 1) + "].";
      if (!c.amount_given) throw Invalid("فیلد «" + at + "amount» الزامی است.");
      if (!c.check_date_given) throw Invalid("فیلد «" + at + "check_date» الزامی است.");
      p.added.push_back(c);
      continue;
    }
    const size_t i = found->second.front();
    found->second.pop_front();
    taken[i] = true;
    const Stored& s = stored[i];
    IssuedChequeIn now = c;
    if (!now.amount_given) now.amount = s.now.amount;
    if (!now.check_date_given) now.check_date = s.now.check_date;
    if (!now.bank_given) now.bank = s.now.bank;
    if (!now.sayad_given) now.sayad_id = s.now.sayad_id;
    const bool changed = now.amount != s.now.amount || now.check_date != s.now.check_date ||
                         now.bank != s.now.bank || now.sayad_id != s.now.sayad_id;
    // A cheque the payee or the bank has moved on is what they hold: only its moves change it.
    if (changed && s.status != kIssued)
      throw Invalid("چک " + trimmed(s.now.check_no) + " " + quotedLabel(s.status) +
                    " است؛ مبلغ، تاریخ، بانک و شناسهٔ صیادی آن دیگر تغییر نمی‌کند. چیزی ذخیره نشد.");
    p.matched.push_back({s.id, std::move(now), changed, s.status});
  }
  for (size_t i = 0; i < stored.size(); ++i) {
    if (taken[i]) continue;
    if (stored[i].status != kIssued)
      throw Invalid("چک " + trimmed(stored[i].now.check_no) + " " + quotedLabel(stored[i].status) +
                    " است و از پرداختی حذف نمی‌شود؛ چیزی ذخیره نشد.");
    p.removed.push_back(stored[i].id);
  }
  return p;
}

void refuseDeleteUnlessIssued(const std::vector<Stored>& stored) {
  for (const Stored& s : stored)
    if (s.status != kIssued)
      throw Invalid("چک " + trimmed(s.now.check_no) + " " + quotedLabel(s.status) +
                    " است؛ پرداختی آن حذف نمی‌شود.");
}

void applyChange(State& state, std::string& bank, const ChequeChangeIn& in, const std::string& today,
                 const std::string& paymentDate) {
  if (in.status && !findStatus(*in.status)) {
    std::string codes;
    for (const cheques::Status& s : statuses()) codes += (codes.empty() ? "" : "، ") + std::string(s.code);
    throw Invalid("وضعیت چک «status» نامعتبر است؛ یکی از " + codes + " لازم است.");
  }
  const bool moves = in.status && *in.status != state.status;
  if (moves && !mayBecome(state.status, *in.status))
    throw Invalid("چکی که " + quotedLabel(state.status) + " است نمی‌تواند " + quotedLabel(*in.status) + " شود.");
  if (in.bank) bank = *in.bank;
  if (in.note) state.note = *in.note;
  if (in.status_date && cheques::jalaliBefore(*in.status_date, paymentDate))
    throw Invalid("تاریخ وضعیت چک («status_date») " + *in.status_date + " پیش از تاریخ پرداختی " + paymentDate +
                  " است؛ چیزی ذخیره نشد.");
  if (moves) {
    state.status = *in.status;
    state.status_date = in.status_date.value_or(cheques::jalaliBefore(today, paymentDate) ? paymentDate : today);
  } else if (in.status_date) {
    state.status_date = *in.status_date;
  }
  ++state.version;
}

bool isSayadId(std::string_view s) {
  if (s.empty()) return true;
  if (s.size() != 16) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

void refuseTakenSayad(const std::string& sayad) {
  std::string data = "{\"sayad_id\":\"" + sayad + "\"}";  // 16 digits: nothing to escape
  std::string shown;
  for (char c : sayad) shown += rules::persianNumber(c - '0');
  throw RefusedWithData("شناسهٔ صیادی " + shown + " پیش‌تر برای چک دیگری ثبت شده است.", std::move(data));
}

}  // namespace tarnel::server::issued
