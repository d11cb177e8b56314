export { formatClock, formatHours, formatHm, secondsToHours, roundQuarter, parseHours } from './hours';
export { endOfDay, formatHhMm, todayIso, dayOf, isDay, staleDayLabel } from './days';
