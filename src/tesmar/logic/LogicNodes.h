// Every node class of the logic language.
#pragma once

#include <tesmar/logic/ArithmeticNodes.h>
#include <tesmar/logic/BindingNodes.h>
#include <tesmar/logic/BooleanNodes.h>
#include <tesmar/logic/ControlNodes.h>
#include <tesmar/logic/DynamicsNodes.h>
#include <tesmar/logic/FilterNodes.h>
#include <tesmar/logic/FlowNodes.h>
#include <tesmar/logic/ValueNodes.h>
