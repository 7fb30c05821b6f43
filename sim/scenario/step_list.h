// A scenario's steps kept compactly: one small fixed record a step, its lists
// in shared pools and its names stored once, so that a scenario of millions
// of steps takes tens of bytes a step rather than a tree and a Step each.
// Reading a step gives back the whole Step, its place in the file included.
#pragma once

#include "sim/scenario/step.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sim {

// Line and column (both from 1) of a step in its file; 0 when not known.
struct TextPlace {
    uint32_t line   = 0;
    uint32_t column = 0;
};

// "file:line:column: step N" of the step at index, or "file: step N" when
// its place is not known.
std::string step_where(const std::string& file, TextPlace place, size_t index);

class StepList {
  public:
    class const_iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type        = Step;
        using difference_type   = std::ptrdiff_t;
        using pointer           = void;
        using reference         = Step;

        const_iterator(const StepList* list, size_t index) : list_(list), index_(index) {}
        Step operator*() const { return (*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }
        bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

      private:
        const StepList* list_;
        size_t index_;
    };

    // The file named in each step's place ("file:line:column: step N").
    void set_file(std::string file) { file_ = std::move(file); }
    void reserve(size_t steps) { records_.reserve(steps); }
    // Keeps step (its where is made again from place when read).
    void push_back(const Step& step, TextPlace place);

    size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    Step::Kind kind(size_t i) const { return records_[i].kind; }
    Step operator[](size_t i) const;
    Step back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

  private:
    // One step: the numbers of every kind side by side, and the span of its
    // list in the pool its kind uses (or the index of its name or expectation).
    struct Record {
        Step::Kind kind = Step::Kind::Update;
        bool flag       = false; // advance, night
        int32_t count = 0, placement = 0, x = 0, y = 0, hold = 0;
        TextPlace place;
        uint32_t first = 0, size = 0;
        double number = 0.0;
    };

    uint32_t name_index(const std::string& name);

    std::string file_;
    std::vector<Record> records_;
    std::vector<std::pair<int, double>> tokens_;
    std::vector<std::pair<uint32_t, double>> values_; // vars and sim, by name index
    std::vector<int> keys_;
    std::vector<uint32_t> expressions_; // name indexes
    std::vector<Expectation> expectations_;
    std::vector<std::string> names_; // names, expressions, gauges, files, each once
    std::unordered_map<std::string, uint32_t> name_indexes_;
};

} // namespace sim
