import { describe, expect, it } from 'vitest';
import { describeError, isAuthLost, isNetworkError, jsonMessage, showError, summarizeBody } from './errors';
import { makeTranslator } from './i18n';

const nl = makeTranslator('nl');
const en = makeTranslator('en');
const plain300 = 'x'.repeat(300);

describe('describeError', () => {
  it.each([
    ['niet ingelogd — geen token in de keychain', 'Niet ingelogd.'],
    ['Error: niet ingelogd', 'Niet ingelogd.'],
    ['validatiefout: {"message":"project niet ingelogd gezien"}', 'Niet ingelogd.'],
    ['ongeldig of verlopen token', 'Je sessie is verlopen — log opnieuw in.'],
    ['ongeldige inloggegevens', 'E-mailadres of wachtwoord klopt niet.'],
    ['te veel pogingen — even wachten en opnieuw proberen', 'Te veel pogingen. Wacht even en probeer het opnieuw.'],
    ['geweigerd: {"message":"Geen toegang tot dit project"}', 'Geweigerd: Geen toegang tot dit project'],
    ['geweigerd: ' + plain300, 'Geweigerd: ' + plain300],
    ['geweigerd: {"message":"   "}', 'Geweigerd: {"message":"   "}'],
    ['Geen actieve login-sessie', 'Geen actieve login-sessie — begin opnieuw.'],
    [
      'netwerkfout: te veel verzoeken — later opnieuw proberen',
      'Netwerkfout — geen verbinding met Zuna. te veel verzoeken — later opnieuw proberen',
    ],
    ['validatiefout: {"message":"Uren te hoog","errors":{}}', 'Validatiefout: Uren te hoog'],
    ['validatiefout: niet te lezen', 'Validatiefout: niet te lezen'],
    ['keychain-fout: item is vergrendeld', 'Keychain-fout: item is vergrendeld'],
    ['onverwachte API-respons (500): <!DOCTYPE html><html><body>Oops</body></html>', 'Onverwachte fout van Zuna: 500'],
    ['onverwachte API-respons (500): {"message":"Server Error"}', 'Onverwachte fout van Zuna: 500: Server Error'],
    [`onverwachte API-respons (500): ${plain300}`, `Onverwachte fout van Zuna: 500: ${'x'.repeat(160)}…`],
    ['onverwachte API-respons (422):   ', 'Onverwachte fout van Zuna: 422'],
    ['onverwachte API-respons', 'Onverwachte fout van Zuna: ?'],
    ['Onverwachte API-respons (abc): body', 'Onverwachte fout van Zuna: ?'],
    ['  Error: only at the very start  ', 'Error: only at the very start'],
    ['no shell for zuna_login', 'no shell for zuna_login'],
  ])('%j reads as %j', (text, message) => {
    expect(describeError(text, nl)).toBe(message);
  });

  it.each([
    ['niet ingelogd', 'Not signed in.'],
    ['ongeldig of verlopen token', 'Your session has expired — please sign in again.'],
    ['netwerkfout: timeout', 'Network error — can’t reach Zuna. timeout'],
  ])('%j reads in English as %j', (text, message) => {
    expect(describeError(text, en)).toBe(message);
  });

  it('strips the "Error:" prefix only at the very start', () => {
    expect(describeError('keychain-fout: Error: locked', nl)).toBe('Keychain-fout: Error: locked');
  });
});

describe('isNetworkError and isAuthLost', () => {
  it.each([
    // text, network-like, session lost
    ['netwerkfout: te veel verzoeken — later opnieuw proberen', true, false],
    ['netwerkfout: te vroeg (425)', true, false],
    ['netwerkfout: service niet beschikbaar (503)', true, false],
    ['te veel pogingen — even wachten en opnieuw proberen', false, false],
    ['TypeError: Failed to fetch', true, false],
    ['onverwachte API-respons (500): upstream Timeout', true, false],
    ['validatiefout: {"message":"device OFFLINE"}', true, false],
    ['Network changed', true, false],
    ['niet ingelogd — geen token in de keychain', false, true],
    ['Error: niet ingelogd', false, true],
    ['  error:   Ongeldig of verlopen token', false, true],
    ['validatiefout: niet ingelogd', false, false],
    ['Geen actieve login-sessie', false, false],
    ['ongeldige inloggegevens', false, false],
  ])('%j: network %s, session lost %s', (text, network, lost) => {
    expect(isNetworkError(text)).toBe(network);
    expect(isAuthLost(text)).toBe(lost);
  });
});

describe('jsonMessage and summarizeBody', () => {
  it.each([
    ['{"message":" Kapot "}', ' Kapot '],
    ['{"message":""}', '{"message":""}'],
    ['{"message":3}', '{"message":3}'],
    ['null', 'null'],
    ['["message"]', '["message"]'],
    ['plain', 'plain'],
  ])('jsonMessage(%j) is %j', (text, expected) => {
    expect(jsonMessage(text)).toBe(expected);
  });

  it.each([
    ['   ', ''],
    ['  {"message":"Kapot"}  ', 'Kapot'],
    ['<!doctype html><p>x', ''],
    ['<HTML><body>', ''],
    ['Dit is <b>echt</b> mis', ''],
    ['a < b and c > d', 'a < b and c > d'],
    ['x'.repeat(160), 'x'.repeat(160)],
    ['x'.repeat(161), `${'x'.repeat(160)}…`],
    // 80 emoji are 160 UTF-16 units: kept whole; one more is cut inside the units.
    ['😀'.repeat(80), '😀'.repeat(80)],
    ['😀'.repeat(81), `${'😀'.repeat(80)}…`],
  ])('summarizeBody(%j) is %j', (body, expected) => {
    expect(summarizeBody(body)).toBe(expected);
  });
});

describe('showError', () => {
  it.each([
    ['ongeldig of verlopen token', 'Je sessie is verlopen — log opnieuw in.', true],
    [new Error('niet ingelogd'), 'Niet ingelogd.', true],
    ['validatiefout: {"message":"Te veel uren"}', 'Validatiefout: Te veel uren', false],
  ])('shows %j and signs out: %s', (failure, message, signsOut) => {
    const steps: string[] = [];
    showError(failure, { t: nl, setError: (text) => steps.push(`message ${text}`), signOut: () => steps.push('sign-out') });
    expect(steps).toEqual(signsOut ? [`message ${message}`, 'sign-out'] : [`message ${message}`]);
  });
});
