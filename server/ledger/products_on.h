// Products and the stock their lines make, written once over the seam of store/books.h as the
// rest of the ledger is (operations.h hands these its sessions and helpers). Stock, the product
// card and the margins are made afresh from the lines on every call, so an edit, a delete or a
// restore of a past purchase moves every later figure with it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ledger/columns.h"
#include "ledger/history.h"
#include "ledger/periods.h"
#include "ledger/product_store.h"
#include "ledger/record_text.h"
#include "ledger/rows.h"
#include "ledger/rules.h"
#include "ledger/statements.h"
#include "ledger/stock.h"
#include "ledger/store.h"

namespace tarnel::server::products {

// The refusals, in the user's words.
[[noreturn]] void refuseTakenName(const std::string& name);
[[noreturn]] void refuseMissingProduct(std::size_t line);
[[noreturn]] void refuseNamedProduct(std::int64_t lines);
[[noreturn]] void refuseRestoreOfMissingProduct();
[[noreturn]] void refuseNoProduct();

consteval bool hasColumn(columns::Columns cols, std::string_view name) {
  for (const columns::Column& c : cols)
    if (c.name == name) return true;
  return false;
}

// A line's amount after its discount (where lines carry one), before VAT: what a sale earned
// and what a purchase cost.
template <const auto& Cols>
constexpr const char* netAmount() {
  return hasColumn(Cols, "discount") ? "(l.line_total - l.discount)" : "l.line_total";
}

// The lines of each kind that move stock, with their record: purchase invoices and purchases
// bring goods in, sales take them out (stock.h's kinds, in its order within a day).
struct Source {
  InvoiceKind kind;
  int order;
  const char* entity;
  const char* net;
};
inline constexpr Source kSources[] = {
    {InvoiceKind::Invoice, 0, "invoice", netAmount<columns::kInvoiceLine>()},
    {InvoiceKind::Purchase, 1, "purchase", netAmount<columns::kPurchaseLine>()},
    {InvoiceKind::Sale, 2, "sale", netAmount<columns::kSaleLine>()},
};

// SELECT r.date, r.id, l.id, l.product_id, l.quantity, <net>, l.unit_price, r.invoice_no
inline std::string movementsSql(const Source& src, const char* where) {
  const records::Tables& t = records::tables(src.kind);
  return records::sql("SELECT r.date, r.id, l.id, l.product_id, l.quantity, ", src.net,
                      records::sql(", l.unit_price, r.invoice_no FROM ", t.lines, " l JOIN ", t.records,
                                   records::sql(" r ON r.id = l.", t.owner, " WHERE "), where));
}

// A shown quantity: thousandths of a unit as the JSON number they make.
inline void quantity(records::ObjectText& o, std::string_view key, stock::Milli q) {
  o.real(key, stock::fromMilli(q));
}

inline bool inPeriod(int date, int from, int to) { return (from == 0 || date >= from) && (to == 0 || date <= to); }

template <class Ledger, class Books>
struct ProductsOn {
  using Session = typename Ledger::Session;
  using Statement = typename Ledger::Statement;

  static std::string create(Books& b, const ProductIn& in, const RequestKey* key, const std::string& user) {
    auto s = b.write();
    if (std::optional<std::string> prior = Ledger::claimRequest(s, key, "products")) return *prior;
    std::int64_t id = 0;
    std::string rec = insertNew(s, in, user, &id);
    Ledger::keepReply(s, key, rec, id);
    s.commit();
    return rec;
  }

  static std::string update(Books& b, std::int64_t id, const ProductIn& in, ExpectedVersion expected,
                            const std::string& user) {
    auto s = b.write();
    auto locked = Ledger::lockRecord(s, "products", "");
    locked.add(id);
    const std::optional<std::int64_t> version = Ledger::versionIn(locked);
    rules::checkVersion(version, expected, [&] { return load(s, id); });
    refuseIfTaken(s, in.name, id);
    const std::string before = load(s, id);
    const std::string now = nowText();
    static const auto names = columns::written(columns::kProduct, columns::kNotUpdated);
    auto st = s.prepare(columns::updateSql("products", names));
    auto put = Ledger::bound(st, columns::kProduct, names);
    row(put, id, in, {{}, now, 0, {}, user});
    st.add(id).run();
    std::string rec = load(s, id);
    Ledger::addHistory(s, Entity::Product, id, *version + 1, history::kUpdate, user, now, &before, &rec);
    s.commit();
    return rec;
  }

  static std::string get(Books& b, std::int64_t id) {
    auto s = b.read();
    std::string rec = load(s, id);
    s.commit();
    return rec;
  }

  static std::string list(Books& b) {
    auto s = b.read();
    auto r = s.prepare(records::sql("SELECT", columns::selected<columns::kProduct>(), "FROM products ORDER BY name, id"));
    std::string out = history::listText(r, [](std::string& o, const Statement& row) { text(o, row); });
    s.commit();
    return out;
  }

  static void remove(Books& b, std::int64_t id, ExpectedVersion expected, const std::string& user) {
    auto s = b.write();
    // Locked against a line that would name it meanwhile (a save holds it shared).
    auto locked = Ledger::lockRecord(s, "products", "");
    locked.add(id);
    const std::optional<std::int64_t> version = Ledger::versionIn(locked);
    rules::checkVersion(version, expected, [&] { return load(s, id); });
    std::int64_t naming = 0;
    for (const Source& src : kSources) {
      const records::Tables& t = records::tables(src.kind);
      auto n = s.prepare(records::sql("SELECT count(*) FROM ", t.lines, " WHERE product_id = $1"));
      n.add(id).step();
      naming += n.integer(0);
    }
    if (naming > 0) refuseNamedProduct(naming);
    const std::string before = load(s, id);
    s.prepare("DELETE FROM products WHERE id = $1").add(id).run();
    Ledger::addHistory(s, Entity::Product, id, *version + 1, history::kDelete, user, nowText(), &before, nullptr);
    s.commit();
  }

  // A deleted product back from its kept text, while no live product has taken its name.
  static std::string restore(Session& s, std::int64_t version, const std::string& keptText, const std::string& user) {
    const json::Value kept = history::readKept(keptText);
    const std::int64_t id = history::keptInteger(kept, "id");
    refuseIfTaken(s, history::keptText(kept, "name"), id);
    const std::string now = nowText();
    Ledger::insertKept(s, "products", columns::kProduct, kept, now, version, user);
    std::string rec = load(s, id);
    Ledger::addHistory(s, Entity::Product, id, version, history::kRestore, user, now, nullptr, &rec);
    return rec;
  }

  // Every product a record's lines name exists, and is held against a delete until the record
  // is in (lines numbered from 1 for the message).
  static void requireNamed(Session& s, const InvoiceIn& in) {
    std::set<std::int64_t> seen;
    for (std::size_t i = 0; i < in.lines.size(); ++i) {
      const std::optional<std::int64_t>& p = in.lines[i].product_id;
      if (!p || !seen.insert(*p).second) continue;
      if (!hold(s, *p)) refuseMissingProduct(i + 1);
    }
  }
  // The same for a record coming back from its kept lines.
  static void requireKeptNamed(Session& s, const json::Array& lines) {
    std::set<std::int64_t> seen;
    for (const json::Value& l : lines) {
      if (!l.find("product_id")) continue;
      const std::optional<std::int64_t> p = history::keptMaybe(l, "product_id");
      if (p && seen.insert(*p).second && !hold(s, *p)) refuseRestoreOfMissingProduct();
    }
  }

  static std::string stock(Books& b) {
    auto s = b.read();
    std::vector<stock::Movement> moves = movements(s, nullptr, nullptr);
    auto r = s.prepare(records::sql("SELECT", columns::selected<columns::kProduct>(), "FROM products ORDER BY name, id"));
    std::unordered_map<std::int64_t, stock::Running> runs;
    for (const stock::Movement& m : moves) runs[m.product].apply(m);
    std::string out = "[";
    records::writeAll(out, r, [&](std::string& o, const Statement& row) {
      const std::int64_t id = row.integer(0);
      const stock::Running& run = runs[id];
      records::ObjectText p(o);
      p.integer("average_cost", run.averageCost());
      p.text("code", row.textView(2));
      p.text("name", row.textView(1));
      quantity(p, "on_hand", run.onHand());
      p.integer("product_id", id);
      quantity(p, "purchased", run.purchased());
      quantity(p, "sold", run.sold());
      p.text("unit", row.textView(3));
      p.integer("value", run.value());
    });
    out += ']';
    s.commit();
    return out;
  }

  static std::string card(Books& b, std::int64_t id, const Period& period) {
    auto s = b.read();
    const std::string product = load(s, id);
    struct Shown {
      std::string entity, number;
      std::int64_t unitPrice;
    };
    std::unordered_map<std::int64_t, Shown> shown[3];  // by line id, per source
    std::vector<stock::Movement> moves = movements(s, &id, [&](const stock::Movement& m, const Statement& r) {
      shown[m.kind][m.line] = {kSources[m.kind].entity, std::string(r.textView(7)), r.integer(6)};
    });
    const int from = stock::dateKey(period.from), to = stock::dateKey(period.to);
    stock::Running run;
    std::string out = "{\"closing\":";
    std::string entries = "[", opening;
    bool first = true;
    auto state = [](std::string& o, const stock::Running& r) {
      records::ObjectText t(o);
      t.integer("average_cost", r.averageCost());
      quantity(t, "on_hand", r.onHand());
      t.integer("value", r.value());
    };
    for (const stock::Movement& m : moves) {
      if (to != 0 && m.date > to) break;
      if (from != 0 && m.date < from) {
        run.apply(m);
        continue;
      }
      if (opening.empty()) state(opening, run);
      const std::int64_t cost = run.apply(m);
      const Shown& sh = shown[m.kind][m.line];
      if (!first) entries += ',';
      first = false;
      records::ObjectText e(entries);
      e.integer("amount", m.amount);
      e.integer("average_cost", run.averageCost());
      e.integer("cost", m.in() ? m.amount : cost);
      e.text("date", datesText(m.date));
      e.text("entity", sh.entity);
      e.integer("id", m.record);
      e.text("number", sh.number);
      quantity(e, "on_hand", run.onHand());
      quantity(e, "quantity_in", m.in() ? m.quantity : 0);
      quantity(e, "quantity_out", m.in() ? 0 : m.quantity);
      e.integer("unit_price", sh.unitPrice);
      e.integer("value", run.value());
    }
    if (opening.empty()) state(opening, run);
    state(out, run);
    out += ",\"entries\":" + entries + "],\"opening\":" + opening + ",\"product\":" + product + '}';
    s.commit();
    return out;
  }

  static std::string margins(Books& b, const Period& period) {
    auto s = b.read();
    // Each sales line's cost at the moving average, counted over the whole history.
    std::vector<stock::Movement> moves = movements(s, nullptr, nullptr);
    std::unordered_map<std::int64_t, std::int64_t> lineCost;
    {
      stock::Running run;
      std::int64_t product = -1;
      for (const stock::Movement& m : moves) {
        if (m.product != product) run = {}, product = m.product;
        const std::int64_t cost = run.apply(m);
        if (!m.in()) lineCost[m.line] = cost;
      }
    }
    const int from = stock::dateKey(period.from), to = stock::dateKey(period.to);
    struct Sale {
      int date;
      std::string number;
      std::int64_t revenue = 0, cost = 0, uncosted = 0;
    };
    struct Product {
      stock::Milli quantity = 0;
      std::int64_t revenue = 0, cost = 0;
    };
    std::map<std::int64_t, Sale> sales;
    std::map<std::int64_t, Product> byProduct;
    auto r = s.prepare(records::sql("SELECT r.date, r.id, l.id, l.product_id, l.quantity, ", kSources[2].net,
                                    ", r.invoice_no FROM sale_lines l JOIN sales r ON r.id = l.sale_id"));
    while (r.step()) {
      const int date = stock::dateKey(r.textView(0));
      if (!inPeriod(date, from, to)) continue;
      Sale& sale = sales.try_emplace(r.integer(1), Sale{date, std::string(r.textView(6))}).first->second;
      const std::int64_t net = r.integer(5);
      sale.revenue = stock::sum(sale.revenue, net);
      if (r.isNull(3)) {
        sale.uncosted = stock::sum(sale.uncosted, net);
        continue;
      }
      const std::int64_t cost = lineCost[r.integer(2)];
      sale.cost = stock::sum(sale.cost, cost);
      Product& p = byProduct[r.integer(3)];
      p.quantity += stock::toMilli(r.real(4));
      p.revenue = stock::sum(p.revenue, net);
      p.cost = stock::sum(p.cost, cost);
    }
    std::vector<std::pair<std::int64_t, const Sale*>> ordered;
    for (const auto& [id, sale] : sales) ordered.push_back({id, &sale});
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second->date < b.second->date; });
    std::int64_t revenue = 0, cost = 0;
    std::string salesText = "[";
    for (const auto& [id, sale] : ordered) {
      if (salesText.size() > 1) salesText += ',';
      records::ObjectText o(salesText);
      o.integer("cost", sale->cost);
      o.text("date", datesText(sale->date));
      o.integer("id", id);
      o.text("invoice_no", sale->number);
      o.integer("margin", sale->revenue - sale->cost);
      o.integer("revenue", sale->revenue);
      o.integer("uncosted", sale->uncosted);
      revenue = stock::sum(revenue, sale->revenue);
      cost = stock::sum(cost, sale->cost);
    }
    salesText += ']';
    std::string productsText = "[";
    auto names = s.prepare("SELECT id, name FROM products");
    std::unordered_map<std::int64_t, std::string> nameOf;
    while (names.step()) nameOf[names.integer(0)] = names.text(1);
    for (const auto& [id, p] : byProduct) {
      if (productsText.size() > 1) productsText += ',';
      records::ObjectText o(productsText);
      o.integer("cost", p.cost);
      o.integer("margin", p.revenue - p.cost);
      o.text("name", nameOf[id]);
      o.integer("product_id", id);
      quantity(o, "quantity", p.quantity);
      o.integer("revenue", p.revenue);
    }
    productsText += ']';
    std::string out;
    {
      records::ObjectText o(out);
      o.integer("cost", cost);
      o.text("from", period.from);
      o.integer("margin", revenue - cost);
      o.key("products") += productsText;
      o.integer("revenue", revenue);
      o.key("sales") += salesText;
      o.text("to", period.to);
    }
    s.commit();
    return out;
  }

  static std::string unmatched(Books& b) {
    auto s = b.read();
    struct Name {
      double purchased = 0, sold = 0;
      std::int64_t lines = 0;
    };
    std::map<std::string, Name> names;
    for (const Source& src : kSources) {
      const records::Tables& t = records::tables(src.kind);
      auto r = s.prepare(records::sql("SELECT product_name, sum(quantity), count(*) FROM ", t.lines,
                                      " WHERE product_id IS NULL GROUP BY product_name"));
      while (r.step()) {
        Name& n = names[r.text(0)];
        (src.kind == InvoiceKind::Sale ? n.sold : n.purchased) += r.real(1);
        n.lines += r.integer(2);
      }
    }
    auto products = s.prepare("SELECT id, name FROM products");
    std::unordered_map<std::string, std::int64_t> held;
    while (products.step()) held[products.text(1)] = products.integer(0);
    std::string out = "[";
    for (const auto& [name, n] : names) {
      if (out.size() > 1) out += ',';
      records::ObjectText o(out);
      o.integer("lines", n.lines);
      o.text("name", name);
      // A product of that very name, which the desk may link these lines to.
      auto h = held.find(std::string(trimmed(name)));
      if (h == held.end()) h = held.find(name);
      if (h != held.end()) o.integer("product_id", h->second);
      else o.null("product_id");
      o.real("purchased", n.purchased);
      o.real("sold", n.sold);
    }
    out += ']';
    s.commit();
    return out;
  }

  static std::string link(Books& b, const LinkIn& in, const std::string& user) {
    auto s = b.write();
    std::int64_t productId = 0;
    std::string product;
    if (in.product) {
      product = insertNew(s, *in.product, user);
      auto r = s.prepare("SELECT id FROM products WHERE name = $1");
      r.add(in.product->name);
      if (!r.step()) throw DbError("a product made is not found");
      productId = r.integer(0);
    } else {
      if (!in.product_id || !hold(s, *in.product_id)) refuseNoProduct();
      productId = *in.product_id;
      product = load(s, productId);
    }
    std::int64_t lines = 0, changed = 0;
    const std::string now = nowText();
    for (const Source& src : kSources) {
      const records::Tables& t = records::tables(src.kind);
      std::vector<std::int64_t> owners;
      {
        auto r = s.prepare(records::sql("SELECT DISTINCT ", t.owner, " FROM ", t.lines,
                                        " WHERE product_name = $1 AND product_id IS NULL ORDER BY 1"));
        r.add(in.name);
        while (r.step()) owners.push_back(r.integer(0));
      }
      for (std::int64_t owner : owners) {
        auto locked = Ledger::lockRecord(s, t.records, "");
        locked.add(owner);
        const std::optional<std::int64_t> version = Ledger::versionIn(locked);
        if (!version) continue;  // deleted meanwhile
        periods::refuseClosed<Books>(s, std::nullopt, t.records, owner);
        const std::string before = Ledger::loadInvoice(s, src.kind, owner, records::Form::EveryColumn);
        auto up = s.prepare(records::sql("UPDATE ", t.lines, " SET product_id = $1 WHERE ", t.owner,
                                         " = $2 AND product_name = $3 AND product_id IS NULL"));
        up.add(productId).add(owner).add(in.name).run();
        const std::int64_t n = up.affected();
        if (n == 0) continue;
        lines += n;
        ++changed;
        s.prepare(records::sql("UPDATE ", t.records, " SET version = version + 1, updated_at = $1, updated_by = $2"
                               " WHERE id = $3"))
            .add(now).add(user).add(owner)
            .run();
        const std::string after = Ledger::loadInvoice(s, src.kind, owner, records::Form::EveryColumn);
        Ledger::addHistory(s, entityOf(src.kind), owner, *version + 1, history::kUpdate, user, now, &before, &after);
      }
    }
    std::string out;
    {
      records::ObjectText o(out);
      o.integer("lines", lines);
      o.key("product") += product;
      o.integer("records", changed);
    }
    s.commit();
    return out;
  }

 private:
  template <class Put>
  static void row(Put& put, std::int64_t id, const ProductIn& in, const rows::Stamps& st) {
    rows::product(put, id, in, st);
  }

  template <class Row>
  static void text(std::string& out, const Row& r) {
    records::ObjectText o(out);
    records::writeColumns<columns::kProduct>(o, r);
  }

  static std::string load(Session& s, std::int64_t id) {
    auto r = s.prepare(records::sql("SELECT", columns::selected<columns::kProduct>(), "FROM products WHERE id = $1"));
    r.add(id);
    if (!r.step()) throw NotFound();
    std::string out;
    text(out, r);
    return out;
  }

  // A new product, with its history entry; its reply.
  static std::string insertNew(Session& s, const ProductIn& in, const std::string& user, std::int64_t* made = nullptr) {
    const std::string now = nowText();
    static const auto names = columns::written(columns::kProduct, {"id", "version"});
    // Two desks naming one new product at once: the second is told, never a fault.
    auto insert = s.prepareInsert(columns::insertSql("products", names) + " ON CONFLICT (name) DO NOTHING");
    auto put = Ledger::bound(insert, columns::kProduct, names);
    row(put, 0, in, {now, now, 1, user, user});
    insert.run();
    if (insert.affected() == 0) refuseTakenName(in.name);
    const std::int64_t id = insert.insertedId();
    if (made) *made = id;
    std::string rec = load(s, id);
    Ledger::addHistory(s, Entity::Product, id, 1, history::kCreate, user, now, nullptr, &rec);
    return rec;
  }

  static void refuseIfTaken(Session& s, const std::string& name, std::int64_t id) {
    auto r = s.prepare("SELECT 1 FROM products WHERE name = $1 AND id <> $2");
    r.add(name).add(id);
    if (r.step()) refuseTakenName(name);
  }

  // The product exists, held against a delete for this transaction.
  static bool hold(Session& s, std::int64_t id) {
    auto r = s.prepare(records::sql("SELECT 1 FROM products WHERE id = $1", Books::kForKeyShare));
    r.add(id);
    return r.step();
  }

  static std::string datesText(int key) {
    char d[16];
    std::snprintf(d, sizeof d, "%d/%02d/%02d", key / 10000, key / 100 % 100, key % 100);
    return d;
  }

  // Every line naming a product (or the one `product`), in stock.h's order; `seen` is shown
  // each movement with its row.
  template <class Seen>
  static std::vector<stock::Movement> movements(Session& s, const std::int64_t* product, Seen&& seen) {
    std::vector<stock::Movement> out;
    for (const Source& src : kSources) {
      auto r = s.prepare(movementsSql(src, product ? "l.product_id = $1" : "l.product_id IS NOT NULL"));
      if (product) r.add(*product);
      while (r.step()) {
        stock::Movement m{stock::dateKey(r.textView(0)), src.order, r.integer(1), r.integer(2), r.integer(3),
                          stock::toMilli(r.real(4)), r.integer(5)};
        if constexpr (!std::is_same_v<std::decay_t<Seen>, std::nullptr_t>) seen(m, r);
        out.push_back(m);
      }
    }
    stock::sortMovements(out);
    return out;
  }
};

}  // namespace tarnel::server::products
