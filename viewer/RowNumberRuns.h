#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pellomir::view {

// Row numbers kept as runs of consecutive ones, in the order they came: a
// log, or a side file, in step with its run is one run whatever its length.
// Numbers may repeat or fall (a hand-edited log); those who hold them decide
// whether they take such a number.
class RowNumberRuns {
public:
    void Clear()
    {
        Runs.clear();
        Count = 0;
    }
    void Append(std::int64_t number);

    std::size_t Size() const noexcept { return Count; }
    bool Empty() const noexcept { return Count == 0; }
    std::int64_t At(std::size_t index) const
    {
        if (Runs.size() == 1)
            return Runs.front().First + static_cast<std::int64_t>(index);
        return AtInRuns(index);
    }
    // Only while not Empty().
    std::int64_t First() const { return Runs.front().First; }
    std::int64_t Last() const { return At(Count - 1); }
    std::size_t RunCount() const noexcept { return Runs.size(); }

    // The first index, in the order the numbers came, whose number is at
    // least `number`; Size() if none. Where numbers fall it is still the
    // first such, not merely one nearby.
    std::size_t IndexAtOrAfter(std::int64_t number) const;

private:
    // Numbers from `Index` on rise by one from `First`; `Greatest` is the
    // greatest number up to the run's end, which rises from run to run, so
    // that a search by it finds the first run to reach a number.
    struct Run {
        std::size_t Index;
        std::int64_t First;
        std::int64_t Greatest;
    };
    std::int64_t AtInRuns(std::size_t index) const;

    std::vector<Run> Runs;
    std::size_t Count = 0;
};

} // namespace pellomir::view
