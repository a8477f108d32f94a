#include "ProductionServices.h"

#include "AppDelegate.h"
#include "Sounds.h"

ProductionServices::ProductionServices()
    : m_sounds(makeSystemSounds()) {}

ProductionServices::~ProductionServices() = default;

void ProductionServices::fill(AppEnvironment &environment) const {
    environment.sounds = m_sounds.get();
}
