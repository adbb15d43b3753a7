/*
 * Builds the abstract host without a parent, apart from its container.
 */
#include "playerhost.h"

PlayerHost::PlayerHost() : QWidget(nullptr, Qt::WindowFlags()) {}

PlayerHost::~PlayerHost() = default;
