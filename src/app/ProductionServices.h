#pragma once

#include <memory>

struct AppEnvironment;
class Sounds;

// The services the installed program runs with that the delegate does not make itself: kept here, beside
// main(), so a test can check that the real program gets each of them.
class ProductionServices {
public:
    ProductionServices();
    ~ProductionServices();
    ProductionServices(const ProductionServices &) = delete;
    ProductionServices &operator=(const ProductionServices &) = delete;

    // Hands the services to the delegate's environment; they live as long as this object.
    void fill(AppEnvironment &environment) const;

private:
    std::unique_ptr<Sounds> m_sounds; // the desktop's event sounds; the shelf's "Sounds" switch decides
};
