import { describe, expect, it } from 'vitest';
import { formatClock, formatHm, formatHours, parseHours, roundQuarter, secondsToHours } from './hours';

describe('formatClock', () => {
  it.each([
    [0, '00:00:00'],
    [59, '00:00:59'],
    [3725, '01:02:05'],
    [86399, '23:59:59'],
    [360000, '100:00:00'],
  ])('%i s reads %s', (seconds, text) => {
    expect(formatClock(seconds)).toBe(text);
  });
});

describe('formatHours', () => {
  it.each([
    [1.5, 'nl', '1,50'],
    [1.5, 'en', '1.50'],
    [24, 'nl', '24,00'],
    [24, 'en', '24.00'],
    [0.01, 'nl', '0,01'],
    [1234.5, 'nl', '1.234,50'],
    [1234.5, 'en', '1,234.50'],
    [1.005, 'en', '1.01'],
    [2.5, 'de', '2.50'],
  ])('%f in %s reads %s', (hours, lang, text) => {
    expect(formatHours(hours, lang)).toBe(text);
  });
});

describe('formatHm', () => {
  it.each([
    [0, '0:00'],
    [0.01, '0:01'],
    [0.25, '0:15'],
    [0.5, '0:30'],
    [1.75, '1:45'],
    [1.99, '1:59'],
    [10, '10:00'],
    [23.999, '24:00'],
  ])('%f h reads %s', (hours, text) => {
    expect(formatHm(hours)).toBe(text);
  });
});

describe('secondsToHours', () => {
  it.each([
    [0, 0.01],
    [1, 0.01],
    [59, 0.01],
    [60, 0.02],
    [89, 0.02],
    [90, 0.03],
    [1800, 0.5],
    [3599, 1],
    [3600, 1],
    [3629, 1],
    [3630, 1.02],
    [86399, 24],
  ])('%i s books %f h', (seconds, hours) => {
    expect(secondsToHours(seconds)).toBe(hours);
  });
});

describe('roundQuarter', () => {
  it.each([
    [0, 0],
    [0.125, 0.25],
    [1.1, 1],
    [1.125, 1.25],
    [1.35, 1.25],
    [1.375, 1.5],
  ])('%f rounds to %f', (x, quarter) => {
    expect(roundQuarter(x)).toBe(quarter);
  });
});

describe('parseHours', () => {
  it.each(['', '   ', 'abc', 'h1', '0', '0,00', '-1', '-0,5', ',', '.', 'Infinity'])(
    '%j gives none',
    (text) => {
      expect(parseHours(text)).toBeNull();
    },
  );

  it.each([
    ['1,5', 1.5],
    ['1.5', 1.5],
    ['2,25', 2.25],
    ['1.234,5', 1.23],
    ['1,5,7', 1.5],
    ['30', 24],
    ['24', 24],
    ['24,001', 24],
    ['0.004', 0.01],
    ['0.005', 0.01],
    ['1.005', 1.01],
    ['1.5h', 1.5],
    ['  3 uur', 3],
    ['+2', 2],
    ['.5', 0.5],
    ['1e1', 10],
    ['2e', 2],
    ['1e400', 24],
  ])('%j gives %f', (text, hours) => {
    expect(parseHours(text)).toBe(hours);
  });
});
