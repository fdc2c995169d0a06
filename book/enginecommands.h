// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook's commands about the aeroplane rather than the pilot: limits, engine, maintenance,
// status, and the engine's settings of kvbook device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "book/commands.h"
#include "logbook/engine.h"

namespace book {

// kvbook limits: the owner's engine limits, each valid for a period.
class LimitsCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int check(std::FILE* err) override;
    int run(Context& context) override;

  private:
    // Starts a new period of `parameter` at fromTime_.
    void setPeriod(Database& db, std::int64_t logger, logbook::Parameter parameter);
    std::string device_;
    std::string parameter_;
    std::optional<double> max_, min_, cautionAbove_, cautionBelow_;
    std::optional<std::int64_t> for_;
    std::string from_;
    std::int64_t fromTime_ = 0;
    CLI::App* set_ = nullptr;
    CLI::App* end_ = nullptr;
};

// kvbook engine: each flight's engine figures, then its exceedances.
class EngineCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    bool readsOnly() const override { return true; }
    int check(std::FILE* err) override;
    int run(Context& context) override;

  private:
    std::string device_;
    std::string since_;
    std::string until_;
    bool json_ = false;
    bool csv_ = false;
};

// kvbook maintenance: items due by hours, months or kilometres, and their history.
class MaintenanceCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    bool readsOnly() const override;
    int check(std::FILE* err) override;
    int run(Context& context) override;

  private:
    int addItem(Context& context, std::int64_t logger);
    int markDone(Context& context, std::int64_t logger);
    std::string device_;
    std::string name_;
    std::optional<double> everyHours_, everyKm_, warnHours_, warnKm_, doneHours_;
    std::optional<int> everyMonths_, warnDays_;
    std::string doneDate_;
    std::string note_;
    bool json_ = false;
    CLI::App* add_ = nullptr;
    CLI::App* done_ = nullptr;
};

// kvbook status: what needs the owner's attention, in one look.
class StatusCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int run(Context& context) override;
    bool readsOnly() const override { return true; }

  private:
    bool json_ = false;
    bool check_ = false;
};

// The exit status of status --check when something needs attention.
inline constexpr int kNeedsAttention = 3;

} // namespace book
