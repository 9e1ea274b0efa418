// The order of recalculation passes: the text's, and the one quick passes
// learn from the waits of earlier passes.
#include "formula/recalc_plan.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace quorvel::formula {

std::vector<uint32_t> names_later_in(const FormulaGraph& graph, std::span<const uint32_t> order) {
  std::vector<uint32_t> out;
  if (graph.start.empty()) return out;
  const uint32_t n = static_cast<uint32_t>(order.size());
  std::vector<uint32_t> rank(n);
  for (uint32_t k = 0; k < n; ++k) rank[order[k]] = k;
  std::vector<uint8_t> later(n, 0);
  for (uint32_t j = 0; j < n; ++j) {
    for (uint32_t k = graph.start[j]; k < graph.start[j + 1]; ++k) {
      if (rank[j] > rank[graph.succ[k]]) later[graph.succ[k]] = 1;
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (later[i]) out.push_back(i);
  }
  return out;
}

OrderView text_order(const RecalcPlan& plan) { return OrderView{plan.graph.order, plan.names_later}; }

OrderView quick_order(const RecalcPlan& plan) {
  if (plan.learned.order.empty()) return text_order(plan);
  return OrderView{plan.learned.order, plan.learned.names_later};
}

size_t max_waits(const RecalcPlan& plan) { return 4 * plan.entries.size() + 4096; }

namespace {

// Successor lists of a list of links sorted by their first entry.
struct Links {
  std::vector<uint32_t> start;
  std::vector<uint32_t> succ;
};

Links links_of(const std::vector<std::pair<uint32_t, uint32_t>>& sorted, uint32_t n) {
  Links out;
  out.start.assign(size_t{n} + 1, 0);
  for (const auto& w : sorted) ++out.start[w.first + 1];
  for (uint32_t i = 0; i < n; ++i) out.start[i + 1] += out.start[i];
  out.succ.reserve(sorted.size());
  for (const auto& w : sorted) out.succ.push_back(w.second);
  return out;
}

// The strongly connected parts of the text's links and the waits together
// (Tarjan's method, on a work stack of its own), in dependency order: a
// part's links lead only to later parts. Part p is
// members[start[p]] .. members[start[p + 1] - 1].
struct Parts {
  std::vector<uint32_t> members;
  std::vector<uint32_t> start;
};

Parts linked_parts(const FormulaGraph& graph, const Links& waits, uint32_t n) {
  constexpr uint32_t kUnseen = UINT32_MAX;
  const auto degree = [&](uint32_t v) {
    return (graph.start[v + 1] - graph.start[v]) + (waits.start[v + 1] - waits.start[v]);
  };
  const auto link = [&](uint32_t v, uint32_t k) {
    const uint32_t text = graph.start[v + 1] - graph.start[v];
    return k < text ? graph.succ[graph.start[v] + k] : waits.succ[waits.start[v] + k - text];
  };
  std::vector<uint32_t> seen(n, kUnseen);
  std::vector<uint32_t> low(n, 0);
  std::vector<uint8_t> held(n, 0);
  std::vector<uint32_t> held_stack;
  std::vector<std::pair<uint32_t, uint32_t>> work;  // (entry, next link)
  // Parts as found, each after every part its links lead to.
  Parts found;
  found.members.reserve(n);
  uint32_t counter = 0;
  for (uint32_t root = 0; root < n; ++root) {
    if (seen[root] != kUnseen) continue;
    work.emplace_back(root, 0);
    while (!work.empty()) {
      const uint32_t v = work.back().first;
      if (work.back().second == 0 && seen[v] == kUnseen) {
        seen[v] = low[v] = counter++;
        held[v] = 1;
        held_stack.push_back(v);
      }
      bool descended = false;
      while (work.back().second < degree(v)) {
        const uint32_t w = link(v, work.back().second++);
        if (seen[w] == kUnseen) {
          work.emplace_back(w, 0);
          descended = true;
          break;
        }
        if (held[w]) low[v] = std::min(low[v], seen[w]);
      }
      if (descended) continue;
      if (low[v] == seen[v]) {
        found.start.push_back(static_cast<uint32_t>(found.members.size()));
        uint32_t w;
        do {
          w = held_stack.back();
          held_stack.pop_back();
          held[w] = 0;
          found.members.push_back(w);
        } while (w != v);
      }
      work.pop_back();
      if (!work.empty()) low[work.back().first] = std::min(low[work.back().first], low[v]);
    }
  }
  found.start.push_back(static_cast<uint32_t>(found.members.size()));
  // Reversed, part by part: dependency order.
  Parts out;
  out.members.reserve(n);
  out.start.reserve(found.start.size());
  for (size_t p = found.start.size() - 1; p-- > 0;) {
    out.start.push_back(static_cast<uint32_t>(out.members.size()));
    out.members.insert(out.members.end(), found.members.begin() + found.start[p],
                       found.members.begin() + found.start[p + 1]);
  }
  out.start.push_back(static_cast<uint32_t>(out.members.size()));
  return out;
}

// The learned order: the parts of the text's links and the waits in
// dependency order; inside a part (a cycle of the two: cells the text only
// names), Kahn's method over the waits alone, and past a cycle of waits
// (waits that no longer hold) the text's order.
void learn_order(RecalcPlan& plan) {
  LearnedOrder& lo = plan.learned;
  const uint32_t n = static_cast<uint32_t>(plan.entries.size());
  const Links waits = links_of(lo.waits, n);
  std::vector<uint32_t> text_rank(n);
  for (uint32_t k = 0; k < n; ++k) text_rank[plan.graph.order[k]] = k;
  std::vector<uint32_t>& order = lo.order;
  order.clear();
  order.reserve(n);
  std::vector<uint32_t> part_of(n, 0);
  std::vector<uint32_t> in_degree(n, 0);
  std::vector<uint8_t> left(n, 0);
  Parts parts = linked_parts(plan.graph, waits, n);
  for (uint32_t part_no = 1; part_no < parts.start.size(); ++part_no) {
    const std::span<uint32_t> part(parts.members.data() + parts.start[part_no - 1],
                                   parts.start[part_no] - parts.start[part_no - 1]);
    if (part.size() == 1) {
      order.push_back(part[0]);
      continue;
    }
    std::sort(part.begin(), part.end(), [&](uint32_t a, uint32_t b) { return text_rank[a] < text_rank[b]; });
    for (uint32_t i : part) part_of[i] = part_no;
    for (uint32_t j : part) {
      for (uint32_t k = waits.start[j]; k < waits.start[j + 1]; ++k) {
        if (part_of[waits.succ[k]] == part_no) ++in_degree[waits.succ[k]];
      }
    }
    const size_t from = order.size();
    for (uint32_t i : part) {
      left[i] = 1;
      if (in_degree[i] == 0) order.push_back(i);
    }
    for (size_t head = from; head < order.size(); ++head) {
      const uint32_t j = order[head];
      left[j] = 0;
      for (uint32_t k = waits.start[j]; k < waits.start[j + 1]; ++k) {
        const uint32_t i = waits.succ[k];
        if (part_of[i] == part_no && left[i] && --in_degree[i] == 0) order.push_back(i);
      }
    }
    for (uint32_t i : part) {
      if (left[i]) {
        order.push_back(i);
        left[i] = 0;
      }
    }
  }
  lo.rank.assign(n, 0);
  for (uint32_t k = 0; k < n; ++k) lo.rank[order[k]] = k;
  lo.names_later = names_later_in(plan.graph, order);
}

}  // namespace

void remember_waits(RecalcPlan& plan, std::vector<std::pair<uint32_t, uint32_t>> waits, bool met_cycle) {
  LearnedOrder& lo = plan.learned;
  if (met_cycle) {
    lo = LearnedOrder{};
    lo.stopped = true;
    return;
  }
  if (waits.empty() || lo.stopped || plan.whole_only || plan.graph.too_many) return;
  lo.waited += waits.size();
  std::sort(waits.begin(), waits.end());
  waits.erase(std::unique(waits.begin(), waits.end()), waits.end());
  std::vector<std::pair<uint32_t, uint32_t>> fresh;
  std::set_difference(waits.begin(), waits.end(), lo.waits.begin(), lo.waits.end(), std::back_inserter(fresh));
  const size_t room = max_waits(plan) - std::min(max_waits(plan), lo.waits.size());
  if (fresh.size() > room) fresh.resize(room);
  if (!fresh.empty()) {
    std::vector<std::pair<uint32_t, uint32_t>> all;
    all.reserve(lo.waits.size() + fresh.size());
    std::merge(lo.waits.begin(), lo.waits.end(), fresh.begin(), fresh.end(), std::back_inserter(all));
    lo.waits = std::move(all);
    lo.behind = true;
  }
  // Making the order walks every formula and link; it pays once the
  // evaluations the waits cost add up to a sixteenth of the formulas, so a
  // wait or two that changes with every pass does not make every pass cost
  // as much as a whole one.
  if (!lo.behind || lo.waited * 16 < plan.entries.size()) return;
  learn_order(plan);
  lo.waited = 0;
  lo.behind = false;
}

}  // namespace quorvel::formula
