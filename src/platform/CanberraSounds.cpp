#include "Sounds.h"

namespace {
class SilentSounds final : public Sounds {
public:
    void play(const QString &, float) override {}
};
} // namespace

std::unique_ptr<Sounds> makeSystemSounds()
{
    return std::make_unique<SilentSounds>();
}
