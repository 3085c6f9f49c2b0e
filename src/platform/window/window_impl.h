// The window's SDL handles, private to the window piece.
#pragma once

#include "platform/host/window.h"
#include "input_mapping.h"

#include <SDL.h>

namespace platform
{

struct Window::Impl
{
    ~Impl();

    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool video = false;
    int logical_width = 1;
    int logical_height = 1;
    detail::EventMapper mapper;
};

} // namespace platform
