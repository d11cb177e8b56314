import { describe, expect, it } from 'vitest';
import { webAppAddress, withoutScheme } from './address';

describe('webAppAddress', () => {
  const appUrl = 'https://app.example.com';
  it.each([
    ['no project selected', null, 'https://app.example.com/time-entries'],
    [
      'a plain project',
      { id: 'p-1', name: 'Zuna' },
      'https://app.example.com/time-entries?project_id=p-1&project_name=Zuna',
    ],
    [
      'a name with "&" and blanks',
      { id: '42', name: 'Klant: R&D team' },
      'https://app.example.com/time-entries?project_id=42&project_name=Klant%3A%20R%26D%20team',
    ],
    [
      'an id and name that would add query keys of their own',
      { id: 'a=1&b', name: 'x?y=z#w' },
      'https://app.example.com/time-entries?project_id=a%3D1%26b&project_name=x%3Fy%3Dz%23w',
    ],
    [
      'marks left as they are and UTF-8 for the rest',
      { id: "-_.!~*'()", name: 'Café ✓' },
      "https://app.example.com/time-entries?project_id=-_.!~*'()&project_name=Caf%C3%A9%20%E2%9C%93",
    ],
  ])('%s', (_, project, expected) => {
    expect(webAppAddress(appUrl, project)).toBe(expected);
  });

  it('the query reads back to the same id and name', () => {
    const project = { id: 'id & more', name: '50% + 50% = 100%' };
    const query = new URL(webAppAddress(appUrl, project)).searchParams;
    expect([query.get('project_id'), query.get('project_name')]).toEqual([project.id, project.name]);
  });
});

describe('withoutScheme', () => {
  it.each([
    ['https://app.example.com', 'app.example.com'],
    ['http://localhost:8000/zuna', 'localhost:8000/zuna'],
    ['app.example.com', 'app.example.com'],
    ['ftp://files.example.com', 'ftp://files.example.com'],
    ['https://https://odd', 'https://odd'],
  ])('%s shows as %s', (url, shown) => {
    expect(withoutScheme(url)).toBe(shown);
  });
});
