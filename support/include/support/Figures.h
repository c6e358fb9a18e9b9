// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <vector>

// One figure on standard output as "name: value unit".
void PrintFigure(const std::string& name, double value, const std::string& unit, int decimals = 1);

// Medians and percentiles rather than means: another process on the machine
// then shows up in one sample, not in the figure.
double Median(std::vector<double> samples);
// Nearest rank: the smallest sample that at least `percent` % of the samples
// do not exceed (the 48th of 50 for 95 %).
double Percentile(std::vector<double> samples, double percent);
