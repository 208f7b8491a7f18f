#include "velloquine_model/binding.hpp"

#include <gtest/gtest.h>

#include <array>

#include "velloquine_model/model.hpp"

namespace {

using velloquine_model::binding::Binding;
using velloquine_model::binding::spec_of;
using velloquine_model::param::ParamSpec;

constexpr std::array<ParamSpec, 2> TABLE = [] {
    std::array<ParamSpec, 2> t{};
    t[0].name = "Cutoff";
    t[1].name = "Drive";
    t[1].id = 1;
    return t;
}();

TEST(Binding, SpecOfChecksTheIndexAgainstTheTable) {
    const auto second = spec_of(TABLE, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.value(), &TABLE[1]);

    const struct {
        std::size_t table_size;
        std::uint32_t index;
        const char* message;
    } refused[] = {
        {2, 2, "is bound to param 2 but the param table has only 2 entries"},
        {2, 4294967295u, "is bound to param 4294967295 but the param table has only 2 entries"},
        {0, 0, "is bound to param 0 but the param table has only 0 entries"},
    };
    for (const auto& c : refused) {
        const auto r = spec_of(std::span<const ParamSpec>(TABLE).first(c.table_size), c.index);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.message(), c.message);
    }
}

// Supplies only what every binding must; the rest are the interface's defaults.
class Minimal final : public Binding {
public:
    void on_event(const velloquine_core::gesture::ControlEvent&, velloquine_model::model::Edit&) override {}
    velloquine_core::widget::ControlState display(const velloquine_model::model::Model&) const override {
        return {};
    }
    std::vector<std::uint32_t> params() const override { return {}; }
};

TEST(Binding, DefaultsDescribeNothingPreferNoCursorAndAcceptAnyControl) {
    Minimal binding;
    velloquine_model::model::Model model(TABLE);
    EXPECT_FALSE(binding.describe(model));
    EXPECT_FALSE(binding.cursor());
    velloquine_core::layout::ControlSpec control;
    control.kind = velloquine_core::layout::ControlKind::radio("mode", 3);
    EXPECT_TRUE(binding.attach(control, TABLE, velloquine_core::layout::Layout{}));
}

}  // namespace
